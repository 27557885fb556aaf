// Text, file and dialog commands whose syntax language.json cannot describe.
#include <fmt/format.h>

#include "script/parser/command_readers.h"
#include "script/parser/lexer.h"

namespace velistra::script::detail {

// split_pieces cuts at single white-space characters, so doubled spaces before the last argument
// end up at its front. "text hello  found" splits into "text", "hello" and " found", and the trim
// restores "found".
std::optional<ScriptCommand> read_str_contains(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto p = split_pieces(rest, 3);
  if (p.size() < 3)
    return ctx.fail(
        "STR_CONTAINS には「文字列変数 検索文字列 数値結果変数」が必要です (例: STR_CONTAINS text "
        "hello found)");
  return ScriptCommand::StrContains{std::string(p[0]), std::string(trim(p[1])), std::string(trim(p[2]))};
}

// The third piece is the whole remainder, so a replacement may contain spaces: "text hello big
// world" replaces with "big  world", inner spacing intact. Splitting with tokens would lose that.
std::optional<ScriptCommand> read_str_replace(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto p = split_pieces(rest, 3);
  if (p.size() < 3)
    return ctx.fail(
        "STR_REPLACE には「文字列変数 検索文字列 置換文字列」が必要です (例: STR_REPLACE text "
        "hello world)");
  return ScriptCommand::StrReplace{std::string(p[0]), std::string(p[1]), std::string(trim(p[2]))};
}

// The usage messages' example paths are ones of the platform the program runs on.
#ifdef _WIN32
#define VELISTRA_EXAMPLE_FOLDER "C:/"
#else
// This has to stay a string literal macro, since the messages below rely on adjacent literals
// being joined.
#define VELISTRA_EXAMPLE_FOLDER "/home/user/"
#endif

std::optional<ScriptCommand> read_file_command(const std::string& keyword, std::string_view rest,
                                               const LineContext& ctx) {
  const bool write = keyword == "WRITE_FILE";
  const auto p = split_pieces(rest, 2);
  // A path followed only by a space still yields two pieces, the second one empty, so the count
  // alone does not prove that a variable was given.
  if (p.size() < 2 || trim(p[1]).empty())
    return ctx.fail(write ? "WRITE_FILE には「パス 内容変数」が必要です (例: WRITE_FILE " VELISTRA_EXAMPLE_FOLDER
                            "out.txt content)"
                          : "READ_FILE には「パス 結果変数」が必要です (例: READ_FILE " VELISTRA_EXAMPLE_FOLDER
                            "data.txt result)");
  // The first cut ends the path, so it holds no white space; the rest of the line, trimmed, is the
  // variable.
  std::string path(p[0]);
  std::string var(trim(p[1]));
  if (write) return ScriptCommand::WriteFile{std::move(path), std::move(var)};
  return ScriptCommand::ReadFile{std::move(path), std::move(var)};
}

// The last token is the variable and everything before it the prompt: "Your name n" asks "Your
// name" and stores into n. Runs of spaces in the prompt become one.
std::optional<ScriptCommand> read_prompt(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 2)
    return ctx.fail(
        "PROMPT には「プロンプトテキスト 結果変数」が必要です (例: PROMPT 名前を入力してください "
        "name)");
  return ScriptCommand::Prompt{join_tokens(toks, 0, toks.size() - 1), std::string(toks.back())};
}

}  // namespace velistra::script::detail
