// The keyword dispatch and the input, variable and flow commands whose
// syntax language.json cannot describe.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "script/parser/command_readers.h"
#include "script/parser/key_names.h"
#include "script/parser/lexer.h"
#include "script/parser/parser.h"

namespace velistra::script {

namespace detail {

// Takes the half-open range first to last, so an empty range gives an empty string. The original
// spacing is not kept: tokens cut from "My   App" come back as "My App".
std::string join_tokens(const std::vector<std::string_view>& toks, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t k = first; k < last; ++k) {
    if (k > first) out += ' ';
    out += toks[k];
  }
  return out;
}

// The length test comes first because the loop indexes the token by the positions of the
// six-letter word; without it a shorter token would be read past its end.
bool is_double_keyword(std::optional<std::string_view> token) {
  if (!token || token->size() != 6) return false;
  constexpr std::string_view word = "double";
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = (*token)[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

namespace {

// Lets a reader ask for an optional argument without checking the count first; a position past the
// end gives nothing instead of an out-of-range access.
std::optional<std::string_view> token_at(const std::vector<std::string_view>& toks, std::size_t k) {
  if (k < toks.size()) return toks[k];
  return std::nullopt;
}

// The button of CLICK's first token or of MOUSE_DOWN/MOUSE_UP's rest, upper-cased.
std::optional<MouseButton> button_word(std::string_view upper) {
  if (upper == "LEFT") return MouseButton::Left;
  if (upper == "RIGHT") return MouseButton::Right;
  if (upper == "MIDDLE") return MouseButton::Middle;
  return std::nullopt;
}

// -n without overflow: the most negative amount turns into the largest one
// instead of wrapping round to itself and scrolling the wrong way.
std::int64_t negate(std::int64_t n) {
  return n == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -n;
}

}  // namespace

// Serves three keywords. The whole rest is looked up as one name, so a second word makes the key
// unknown. A keyword that is neither KEY_DOWN nor KEY_UP falls through to Key, so another keyword
// routed here would need its own branch.
std::optional<ScriptCommand> read_key(const std::string& keyword, std::string_view rest, const LineContext& ctx) {
  const auto key = parse_key_name(rest);
  if (!key) return ctx.fail(fmt::format("不明なキー: '{}' (例: A, ENTER, CTRL, SHIFT, F1…F12)", rest));
  if (keyword == "KEY_DOWN") return ScriptCommand::KeyDown{*key};
  if (keyword == "KEY_UP") return ScriptCommand::KeyUp{*key};
  return ScriptCommand::Key{*key};
}

std::optional<ScriptCommand> read_mouse_move(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  // The count must match exactly, so a third token is an error here, while read_scroll and
  // read_random ignore surplus tokens.
  if (toks.size() != 2) return ctx.fail("MOUSE_MOVE には x y が必要です (例: MOUSE_MOVE 300 400)");
  const auto x = read_real(toks[0]);
  if (!x) return ctx.fail(fmt::format("MOUSE_MOVE の x 座標が無効です: '{}'", toks[0]));
  const auto y = read_real(toks[1]);
  if (!y) return ctx.fail(fmt::format("MOUSE_MOVE の y 座標が無効です: '{}'", toks[1]));
  // The limits are inclusive: 32768 passes and 32768.5 does not. read_real also accepts
  // infinities, and this test is what turns them away.
  if (std::fabs(*x) > 32768.0 || std::fabs(*y) > 32768.0)
    return ctx.fail(fmt::format("MOUSE_MOVE の座標が実用範囲外です: ({}, {})。範囲: -32768 〜 32768", format_real(*x),
                                format_real(*y)));
  return ScriptCommand::MouseMove{*x, *y};
}

std::optional<ScriptCommand> read_click(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  // A bare CLICK is a single left click.
  if (toks.empty()) return ScriptCommand::Click{MouseButton::Left, false};
  // DOUBLE may stand in the button's place and then means a double left click. It has to be tested
  // before button_word, which does not know the word and would lead to the error.
  if (is_double_keyword(toks[0])) return ScriptCommand::Click{MouseButton::Left, true};
  const std::string upper = upper_case(toks[0]);
  const auto button = button_word(upper);
  if (!button) return ctx.fail(fmt::format("不明なボタン: '{}' (LEFT/RIGHT/MIDDLE/DOUBLE)", upper));
  // A second token other than "double" is not an error; the click just stays single. "RIGHT
  // double" gives a double right click, "RIGHT twice" a single one.
  return ScriptCommand::Click{*button, is_double_keyword(token_at(toks, 1))};
}

// Unlike read_click this compares the whole rest, not the first token, so "LEFT double" is an
// unknown button. An empty rest means the left button. A keyword other than MOUSE_UP yields
// MouseDown.
std::optional<ScriptCommand> read_mouse_button(const std::string& keyword, std::string_view rest,
                                               const LineContext& ctx) {
  const std::string upper = upper_case(rest);
  const auto button = upper.empty() ? std::optional(MouseButton::Left) : button_word(upper);
  if (!button) return ctx.fail(fmt::format("不明なボタン: '{}' (LEFT/RIGHT/MIDDLE)", upper));
  if (keyword == "MOUSE_UP") return ScriptCommand::MouseUp{*button};
  return ScriptCommand::MouseDown{*button};
}

std::optional<ScriptCommand> read_scroll(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 2) return ctx.fail("SCROLL には方向と量が必要です (例: SCROLL UP 3)");
  // The amount is read before the direction is checked, so a line with both wrong reports the
  // amount. That keeps it to one error per line.
  const auto n = read_i64(toks[1]);
  if (!n) return ctx.fail(fmt::format("SCROLL の量が無効: '{}'", toks[1]));
  const std::string dir = upper_case(toks[0]);
  // Scroll takes the horizontal amount first and the vertical second, with up and right positive.
  // "DOWN 3" becomes {0, -3}. A negative amount is accepted and reverses the direction, so "UP -3"
  // gives the same command as "DOWN 3".
  if (dir == "UP") return ScriptCommand::Scroll{0, *n};
  if (dir == "DOWN") return ScriptCommand::Scroll{0, negate(*n)};
  if (dir == "LEFT") return ScriptCommand::Scroll{negate(*n), 0};
  if (dir == "RIGHT") return ScriptCommand::Scroll{*n, 0};
  return ctx.fail(fmt::format("不明なスクロール方向: '{}' (UP/DOWN/LEFT/RIGHT)", dir));
}

// The five arithmetic keywords share one syntax and differ only in the command built at the end.
// The literal is parsed here, so a variable name in the value's place is reported while parsing.
std::optional<ScriptCommand> read_var_number(const std::string& keyword, std::string_view rest,
                                             const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() != 2) return ctx.fail(fmt::format("{} には「変数名 数値」が必要です (例: {} x 1)", keyword, keyword));
  const auto value = read_real(toks[1]);
  if (!value) return ctx.fail(fmt::format("{} の値が数値ではありません: '{}'", keyword, toks[1]));
  // The tokens are views into the line, so the name is copied into a string that the command can
  // own.
  std::string var(toks[0]);
  if (keyword == "SET") return ScriptCommand::Set{std::move(var), *value};
  if (keyword == "ADD") return ScriptCommand::Add{std::move(var), *value};
  if (keyword == "SUB") return ScriptCommand::Sub{std::move(var), *value};
  if (keyword == "MUL") return ScriptCommand::Mul{std::move(var), *value};
  // Whatever is not matched above becomes Div. A new keyword sent to this reader needs a branch
  // before this line, or it would silently divide.
  return ScriptCommand::Div{std::move(var), *value};
}

std::optional<ScriptCommand> read_random(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  // Tokens after the third are ignored.
  if (toks.size() < 3) return ctx.fail("RANDOM には「変数 最小値 最大値」が必要です (例: RANDOM x 1 10)");
  const auto min = read_real(toks[1]);
  if (!min) return ctx.fail(fmt::format("RANDOM の最小値が無効: '{}'", toks[1]));
  const auto max = read_real(toks[2]);
  if (!max) return ctx.fail(fmt::format("RANDOM の最大値が無効: '{}'", toks[2]));
  // Equal bounds pass, so "RANDOM x 5 5" is accepted, while "RANDOM x 10 1" is reported with both
  // values.
  if (*min > *max)
    return ctx.fail(
        fmt::format("RANDOM の最小値 ({}) が最大値 ({}) を超えています", format_real(*min), format_real(*max)));
  return ScriptCommand::Random{std::string(toks[0]), *min, *max};
}

}  // namespace detail

namespace {

// The map is built from the generated rows on the first call and shared by later ones.
// Initialization of a local static runs once even when several threads arrive together.
const std::unordered_map<std::string_view, detail::Reader>& readers() {
  using namespace detail;
  static const std::unordered_map<std::string_view, Reader> table(kReaderRows.begin(), kReaderRows.end());
  return table;
}

}  // namespace

// The lookup is exact, so the keyword must arrive in the spelling the table uses; no case folding
// happens here. An unknown keyword and a failing reader both report through the context, which
// appends to the caller's list and returns nothing, so earlier errors in the list are kept.
std::optional<ScriptCommand> parse_command(const std::string& keyword, std::string_view rest, std::uint64_t line,
                                           std::vector<ParseError>& errors) {
  // The context holds a reference to the caller's error list, so it must not outlive this call.
  const detail::LineContext ctx{line, errors};
  const auto& table = readers();
  const auto it = table.find(keyword);
  if (it == table.end()) return ctx.fail(fmt::format(kUnknownCommandText, keyword));
  return it->second(keyword, rest, ctx);
}

}  // namespace velistra::script
