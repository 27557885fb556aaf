/*
 * Turns script text into a command tree by recursive descent. parse_script cuts the text into
 * views and calls parse_block, which hands IF, LOOP and TRY to their own functions; these call
 * parse_block again one level deeper, and other lines go to parse_command. Each block function
 * gives back the index where reading goes on, so a block's lines are consumed even when its header
 * is wrong. Errors collect in one shared vector while parsing continues, so a single pass reports
 * many. The lines are views into the text, which must outlive the parse.
 */
#include "script/parser/parser.h"

#include <fmt/format.h>

#include "script/parser/lexer.h"

namespace velistra::script {

namespace {

// Matches exactly, so the keyword must already be upper-cased, as split_keyword leaves it.
std::optional<BlockEnd> terminator_of(std::string_view keyword) {
  if (keyword == "END") return BlockEnd::End;
  if (keyword == "ELSE") return BlockEnd::Else;
  if (keyword == "ENDIF") return BlockEnd::EndIf;
  if (keyword == "CATCH") return BlockEnd::Catch;
  if (keyword == "ENDTRY") return BlockEnd::EndTry;
  return std::nullopt;
}

// A terminator with no block open: reported instead of silently ending the
// script there.
std::string stray_terminator_message(BlockEnd end) {
  switch (end) {
    case BlockEnd::End: return "END に対応する LOOP がありません";
    case BlockEnd::Else: return "ELSE に対応する IF がありません";
    case BlockEnd::EndIf: return "ENDIF に対応する IF がありません";
    case BlockEnd::Catch: return "CATCH に対応する TRY がありません";
    case BlockEnd::EndTry: return "ENDTRY に対応する TRY がありません";
    // parse_script leaves its loop on EndOfText before it asks for a message, so this case yields
    // only the empty text below.
    case BlockEnd::EndOfText: break;
  }
  return {};
}

// The order matters: front() on an empty view is undefined. A '#' counts only as the first
// character of the trimmed line.
bool is_skipped(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

bool is_block_keyword(std::string_view keyword) { return keyword == "IF" || keyword == "LOOP" || keyword == "TRY"; }

// Past a block that is nested too deep, without descending: counts openers
// against closers (ELSE and CATCH stay inside the block) and gives the index
// after the line that closes it, or the end of the lines.
std::size_t skip_block(const std::vector<std::string_view>& lines, std::size_t i) {
  // The caller has already read the refused opener, so one block is open. For the following lines
  // IF, ENDIF, END the count goes 1, 2, 1, 0 and the index after END is returned.
  std::size_t open = 1;
  while (i < lines.size()) {
    const std::string_view line = trim(lines[i]);
    ++i;
    if (is_skipped(line)) continue;
    const std::string keyword = split_keyword(line).keyword;
    if (is_block_keyword(keyword)) {
      ++open;
    } else if (const auto end = terminator_of(keyword); end && *end != BlockEnd::Else && *end != BlockEnd::Catch) {
      // Closers are counted without regard to their kind, so an ENDIF also closes a LOOP here.
      if (--open == 0) return i;
    }
  }
  return i;
}

bool is_infinite_word(std::string_view rest) {
  constexpr std::string_view word = "infinite";
  if (rest.size() != word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = rest[k];
    // Folds ASCII capitals only, so "Infinite" and "INFINITE" both match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

std::optional<CompareOp> compare_op(std::string_view token) {
  if (token == ">") return CompareOp::Gt;
  if (token == "<") return CompareOp::Lt;
  if (token == ">=") return CompareOp::Ge;
  if (token == "<=") return CompareOp::Le;
  if (token == "==") return CompareOp::Eq;
  if (token == "!=") return CompareOp::Ne;
  return std::nullopt;
}

// What a block function hands back to parse_block. `command` is empty when the header was wrong
// and already reported; `next` is valid in either case.
struct Opened {
  std::optional<ScriptCommand> command;
  std::size_t next;
};

Opened parse_if(const std::vector<std::string_view>& lines, std::uint64_t n, std::string_view rest,
                std::vector<ParseError>& errors, std::size_t depth) {
  // Stays empty when the header is wrong. The bodies are still parsed, so that their errors are
  // reported too and their lines are not read as part of the outer block.
  std::optional<ScriptCommand::If> cond;
  const auto toks = tokens(rest);
  // The checks form one chain, so a header gives at most one error: token count first, then
  // operator, then value.
  if (toks.size() != 3) {
    errors.push_back({fmt::format("IF の構文が正しくありません (例: IF x > 5)。入力: '{}'", rest), n});
  } else if (const auto op = compare_op(toks[1]); !op) {
    errors.push_back({fmt::format("不明な演算子: '{}' (使用可能: > < >= <= == !=)", toks[1]), n});
  } else if (const auto value = read_real(toks[2]); !value) {
    errors.push_back({fmt::format("IF の比較値が数値ではありません: '{}'", toks[2]), n});
  } else {
    cond.emplace();
    cond->var = std::string(toks[0]);
    cond->op = *op;
    cond->value = *value;
  }

  BlockResult then_block = parse_block(lines, n, errors, depth + 1);
  std::size_t next = then_block.next;
  CommandList else_body;
  if (then_block.end == BlockEnd::Else) {
    BlockResult else_block = parse_block(lines, then_block.next, errors, depth + 1);
    // Reported at the ELSE, whose 1-based line is then_block.next. A second ELSE also ends this
    // block and lands here.
    if (else_block.end != BlockEnd::EndIf) errors.push_back({"IF に対応する ENDIF がありません", then_block.next});
    else_body = std::move(else_block.commands);
    next = else_block.next;
  } else if (then_block.end != BlockEnd::EndIf) {
    // A terminator of the wrong kind is consumed as well. In LOOP, IF, END the IF takes the END,
    // so the LOOP then runs to the end of the text and reports its own missing END.
    errors.push_back({"IF に対応する ENDIF がありません", n});
  }
  if (!cond) return {std::nullopt, next};
  cond->then_body = std::move(then_block.commands);
  cond->else_body = std::move(else_body);
  return {ScriptCommand(std::move(*cond)), next};
}

Opened parse_loop(const std::vector<std::string_view>& lines, std::uint64_t n, std::string_view rest,
                  std::vector<ParseError>& errors, std::size_t depth) {
  std::uint32_t count = 0;
  if (rest.empty()) {
    errors.push_back({"LOOP には回数を指定してください (例: LOOP 5, LOOP 0 = 無限ループ)", n});
  } else if (is_infinite_word(rest)) {
    // "infinite" is another spelling of 0, the count for an endless loop.
    count = 0;
  } else if (const auto c = read_u32(rest)) {
    count = *c;
  } else {
    // The count stays 0 here, but the recorded error keeps parse_script from returning this
    // command.
    errors.push_back({fmt::format("LOOP の回数が無効です: '{}' (正の整数または 0)", rest), n});
  }
  BlockResult body = parse_block(lines, n, errors, depth + 1);
  if (body.end != BlockEnd::End) errors.push_back({"LOOP に対応する END がありません", n});
  return {ScriptCommand(ScriptCommand::Loop{.body = std::move(body.commands), .count = count}), body.next};
}

Opened parse_try(const std::vector<std::string_view>& lines, std::uint64_t n, std::vector<ParseError>& errors,
                 std::size_t depth) {
  ScriptCommand::Try command;
  BlockResult body = parse_block(lines, n, errors, depth + 1);
  command.body = std::move(body.commands);
  std::size_t next = body.next;
  if (body.end == BlockEnd::Catch) {
    // body.next is the index after the CATCH, so one less is the CATCH line itself. It is read
    // again because BlockResult carries only the kind of terminator, not its text.
    const std::string_view catch_line = trim(lines[body.next - 1]);
    const auto catch_tokens = tokens(split_keyword(catch_line).rest);
    std::string_view name = catch_tokens.empty() ? std::string_view{} : catch_tokens.front();
    while (!name.empty() && name.front() == '$') name.remove_prefix(1);
    // "CATCH $err" and "CATCH err" both give "err". With no name, or only '$', the variable is
    // left unset; further tokens are ignored.
    if (!name.empty()) command.catch_var = std::string(name);
    BlockResult catch_block = parse_block(lines, body.next, errors, depth + 1);
    if (catch_block.end != BlockEnd::EndTry) errors.push_back({"TRY に対応する ENDTRY がありません", body.next});
    command.catch_body = std::move(catch_block.commands);
    next = catch_block.next;
  } else if (body.end != BlockEnd::EndTry) {
    errors.push_back({"TRY に対応する ENDTRY がありません", n});
  }
  return {ScriptCommand(std::move(command)), next};
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A line feed at the very end adds no empty line: "a\n" gives one line, while "a\n\nb" gives
  // three. Empty lines in between are kept so that line numbers stay right.
  while (start < content.size()) {
    const std::size_t lf = content.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    std::size_t end = lf;
    // The test against `start` keeps an empty line from looking at the previous line's characters.
    if (end > start && content[end - 1] == '\r') --end;
    lines.push_back(content.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

KeywordSplit split_keyword(std::string_view line) {
  const auto pieces = split_pieces(line, 2);
  // A line that does not split in two is all keyword. Only the keyword is upper-cased; the rest
  // keeps its case, so names and texts arrive as written.
  if (pieces.size() < 2) return {upper_case(line), {}};
  return {upper_case(pieces[0]), trim(pieces[1])};
}

BlockResult parse_block(const std::vector<std::string_view>& lines, std::size_t start, std::vector<ParseError>& errors,
                        std::size_t depth) {
  BlockResult result;
  std::size_t i = start;
  for (;;) {
    std::string_view line;
    bool found = false;
    while (i < lines.size()) {
      line = trim(lines[i]);
      // Advanced before the line is looked at, so from here on `i` is both the index of the next
      // line and the 1-based number of this one.
      ++i;
      if (!is_skipped(line)) {
        found = true;
        break;
      }
    }
    if (!found) {
      result.next = i;
      result.end = BlockEnd::EndOfText;
      return result;
    }
    const std::uint64_t n = i;
    const KeywordSplit split = split_keyword(line);
    // Any terminator ends the block, fitting or not. The caller knows what it opened and compares
    // `end` with it.
    if (const auto end = terminator_of(split.keyword)) {
      result.next = i;
      result.end = *end;
      return result;
    }
    if (is_block_keyword(split.keyword)) {
      // The outermost block is met at depth 0, so 256 blocks can be open at once and the 257th is
      // refused.
      if (depth >= kMaxBlockDepth) {
        errors.push_back({fmt::format("ブロックの入れ子が深すぎます (最大 {} 段)", kMaxBlockDepth), n});
        // Skipping the whole block gives one error instead of more from its contents, and keeps
        // its terminator from closing the block around it.
        i = skip_block(lines, i);
        continue;
      }
      Opened opened = split.keyword == "IF"     ? parse_if(lines, n, split.rest, errors, depth)
                      : split.keyword == "LOOP" ? parse_loop(lines, n, split.rest, errors, depth)
                                                : parse_try(lines, n, errors, depth);
      // An empty command needs no message here, since the block function has already added one.
      if (opened.command) result.commands.push_back(std::move(*opened.command));
      i = opened.next;
      continue;
    }
    if (auto command = parse_command(split.keyword, split.rest, n, errors))
      result.commands.push_back(std::move(*command));
  }
}

ParseResult parse_script(std::string_view content) {
  const auto lines = split_lines(content);
  std::vector<ParseError> errors;
  CommandList commands;
  std::size_t start = 0;
  // Each round but the last ends on a stray terminator. block.next lies past it, so every round
  // moves forward and the loop ends.
  for (;;) {
    BlockResult block = parse_block(lines, start, errors, 0);
    for (auto& c : block.commands) commands.push_back(std::move(c));
    if (block.end == BlockEnd::EndOfText) break;
    // A terminator with nothing open: report it and read on.
    errors.push_back({stray_terminator_message(block.end), block.next});
    start = block.next;
  }
  // One error is enough to drop all commands, so a caller never gets part of a script to run.
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return commands;
}

std::vector<std::string> format_parse_error_lines(const std::vector<ParseError>& errors) {
  std::vector<std::string> out;
  out.reserve(errors.size());
  for (const auto& e : errors) out.push_back(fmt::format("行 {}: {}", e.line, e.message));
  return out;
}

}  // namespace velistra::script
