// Text, clipboard, file, network and dialog commands.
#include <fmt/format.h>

#include "script/parser/command_readers.h"
#include "script/parser/lexer.h"

namespace velistra::script::detail {

std::optional<ScriptCommand> read_type_var(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.empty()) return ctx.fail("TYPE_VAR には変数名が必要です (例: TYPE_VAR text)");
  return ScriptCommand::TypeVar{std::string(toks[0])};
}

std::optional<ScriptCommand> read_clip_set(const std::string&, std::string_view rest, const LineContext& ctx) {
  if (rest.empty()) return ctx.fail("CLIP_SET にはテキストが必要です (例: CLIP_SET Hello)");
  return ScriptCommand::ClipSet{std::string(rest)};
}

std::optional<ScriptCommand> read_clip_get(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.empty()) return ctx.fail("CLIP_GET には変数名が必要です (例: CLIP_GET text)");
  return ScriptCommand::ClipGet{std::string(toks[0])};
}

std::optional<ScriptCommand> read_str_len(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 2) return ctx.fail("STR_LEN には「文字列変数 数値結果変数」が必要です (例: STR_LEN text len)");
  return ScriptCommand::StrLen{std::string(toks[0]), std::string(toks[1])};
}

std::optional<ScriptCommand> read_str_contains(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto p = split_pieces(rest, 3);
  if (p.size() < 3)
    return ctx.fail(
        "STR_CONTAINS には「文字列変数 検索文字列 数値結果変数」が必要です (例: STR_CONTAINS text "
        "hello found)");
  return ScriptCommand::StrContains{std::string(p[0]), std::string(trim(p[1])), std::string(trim(p[2]))};
}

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
#define VELISTRA_EXAMPLE_FOLDER "/home/user/"
#endif

std::optional<ScriptCommand> read_file_command(const std::string& keyword, std::string_view rest,
                                               const LineContext& ctx) {
  const bool write = keyword == "WRITE_FILE";
  const auto p = split_pieces(rest, 2);
  if (p.size() < 2 || trim(p[1]).empty())
    return ctx.fail(write ? "WRITE_FILE には「パス 内容変数」が必要です (例: WRITE_FILE " VELISTRA_EXAMPLE_FOLDER
                            "out.txt content)"
                          : "READ_FILE には「パス 結果変数」が必要です (例: READ_FILE " VELISTRA_EXAMPLE_FOLDER
                            "data.txt result)");
  std::string path(p[0]);
  std::string var(trim(p[1]));
  if (write) return ScriptCommand::WriteFile{std::move(path), std::move(var)};
  return ScriptCommand::ReadFile{std::move(path), std::move(var)};
}

std::optional<ScriptCommand> read_http_get(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 2)
    return ctx.fail("HTTP_GET には「URL 結果変数」が必要です (例: HTTP_GET https://example.com/api result)");
  return ScriptCommand::HttpGet{std::string(toks[0]), std::string(toks[1])};
}

std::optional<ScriptCommand> read_http_post(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 3)
    return ctx.fail(
        "HTTP_POST には「URL ボディ変数 結果変数」が必要です (例: HTTP_POST "
        "https://example.com/api body result)");
  return ScriptCommand::HttpPost{std::string(toks[0]), std::string(toks[1]), std::string(toks[2])};
}

std::optional<ScriptCommand> read_notify(const std::string&, std::string_view rest, const LineContext& ctx) {
  if (rest.empty()) return ctx.fail("NOTIFY にはテキストが必要です (例: NOTIFY 処理完了)");
  return ScriptCommand::Notify{std::string(rest)};
}

std::optional<ScriptCommand> read_prompt(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 2)
    return ctx.fail(
        "PROMPT には「プロンプトテキスト 結果変数」が必要です (例: PROMPT 名前を入力してください "
        "name)");
  return ScriptCommand::Prompt{join_tokens(toks, 0, toks.size() - 1), std::string(toks.back())};
}

}  // namespace velistra::script::detail
