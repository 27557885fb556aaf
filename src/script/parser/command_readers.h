#pragma once
// Internal to the parser: the argument readers of the command keywords,
// split by family over three files, and what they share.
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

// Input, timing, variable, flow and call commands.
std::optional<ScriptCommand> read_wait(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_key(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_type(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_mouse_move(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_click(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_mouse_button(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_scroll(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_var_number(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_random(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_break(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_print(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_error(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_call(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_play(const std::string&, std::string_view, const LineContext&);

// Screen and window commands.
std::optional<ScriptCommand> read_win_title(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_win_wait(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_find_image(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_wait_image(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_mouse_move_var(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_wait_color(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_get_color(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_ocr(const std::string&, std::string_view, const LineContext&);

// Text, clipboard, file, network and dialog commands.
std::optional<ScriptCommand> read_type_var(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_clip_set(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_clip_get(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_str_len(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_str_contains(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_str_replace(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_file_command(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_http_get(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_http_post(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_notify(const std::string&, std::string_view, const LineContext&);
std::optional<ScriptCommand> read_prompt(const std::string&, std::string_view, const LineContext&);

}  // namespace velistra::script::detail
