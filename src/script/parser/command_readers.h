#pragma once
// Internal to the parser: what the argument readers of the command keywords
// share, and their declarations.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/parser/script_command.h"

namespace velistra::script::detail {

// The line being read and where its one error goes.
struct LineContext {
  std::uint64_t line;
  std::vector<ParseError>& errors;

  std::nullopt_t fail(std::string message) const {
    errors.push_back(ParseError{std::move(message), line});
    return std::nullopt;
  }
};

using Reader = std::optional<ScriptCommand> (*)(const std::string& keyword, std::string_view rest,
                                                const LineContext& ctx);

// Tokens joined with one space each.
std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first, std::size_t last);

// True for a present token equal to "double" in any ASCII letter case.
bool is_double_keyword(std::optional<std::string_view> token);

}  // namespace velistra::script::detail

// Each row's reader and the keyword dispatch, from language.json: the readers
// its rows describe are generated (table_readers.cpp in the build folder), the
// others written by family in commands.cpp, commands_screen.cpp and
// commands_text.cpp.
#include "script/parser/reader_table.h"
