#pragma once
// The script parser: text -> command tree, or every error with its line.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/parser/key_names.h"
#include "script/parser/script_command.h"

namespace velistra::script {

// Blocks deeper than this are refused, so that neither the parser nor the
// executor can run out of stack on a hostile text.
inline constexpr std::size_t kMaxBlockDepth = 256;

using ParseResult = std::expected<CommandList, std::vector<ParseError>>;

// The top-level commands in line order, or every error in the order found.
// An empty text, or one of blank and comment lines only, gives no commands.
ParseResult parse_script(std::string_view content);

// One text per error, "行 {line}: {message}", in order.
std::vector<std::string> format_parse_error_lines(const std::vector<ParseError>& errors);

// The pieces below are public for callers that parse single lines
// (validation in the UI) and for tests.

struct BlockResult {
  CommandList commands;
  std::size_t next = 0;  // index of the first line after the block (its terminator's 1-based line)
  BlockEnd end = BlockEnd::EndOfText;
};

// The text cut into lines as the parser sees them (LF or CRLF line ends).
std::vector<std::string_view> split_lines(std::string_view content);

// Reads lines from `start` until a terminator or the end of the lines.
// `depth` is the number of blocks already open around this one.
BlockResult parse_block(const std::vector<std::string_view>& lines, std::size_t start, std::vector<ParseError>& errors,
                        std::size_t depth = 0);

struct KeywordSplit {
  std::string keyword;    // upper-cased
  std::string_view rest;  // trimmed
};
// `line` already trimmed.
KeywordSplit split_keyword(std::string_view line);

// One command line (not a block keyword, not a terminator). Returns nothing
// after appending exactly one ParseError at `line`.
std::optional<ScriptCommand> parse_command(const std::string& keyword, std::string_view rest, std::uint64_t line,
                                           std::vector<ParseError>& errors);

}  // namespace velistra::script
