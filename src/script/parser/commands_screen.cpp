// Screen and window commands whose syntax language.json cannot describe.
#include <fmt/format.h>

#include "script/parser/command_readers.h"
#include "script/parser/lexer.h"

namespace velistra::script::detail {

// The title may have several words, so the timeout is recognized from the end: "My App 5000" gives
// the title "My App" and 5000 ms. A single token is taken as the title even when it is a number,
// because a title is required.
std::optional<ScriptCommand> read_win_wait(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.empty())
    return ctx.fail("WIN_WAIT にはウィンドウタイトルが必要です (例: WIN_WAIT Notepad, WIN_WAIT Chrome 5000)");
  if (toks.size() >= 2) {
    // A trailing 0 or non-number belongs to the title.
    if (const auto timeout = read_u64(toks.back()); timeout && *timeout != 0)
      return ScriptCommand::WinWait{join_tokens(toks, 0, toks.size() - 1), *timeout};
  }
  // Without a usable timeout every token belongs to the title and the wait gets 10000 ms. Either
  // way join_tokens reduces runs of spaces in the title to one.
  return ScriptCommand::WinWait{join_tokens(toks, 0, toks.size()), 10000};
}

std::optional<ScriptCommand> read_wait_image(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 3)
    return ctx.fail(
        "WAIT_IMAGE には「画像名 x変数 y変数 [タイムアウトms] [閾値]」が必要です (例: WAIT_IMAGE "
        "ok_btn bx by 5000)");
  // Starts from the defaults, 5000 ms and no threshold, which the optional tokens below then
  // replace.
  ScriptCommand::WaitImage c{std::string(toks[0]), std::string(toks[1]), std::string(toks[2]), 5000, std::nullopt};
  if (toks.size() > 3) {
    // An unreadable timeout keeps the default without an error, but still occupies its place: "ok
    // bx by x 0.9" waits 5000 ms with the threshold "0.9".
    if (const auto timeout = read_u64(toks[3])) c.timeout_ms = *timeout;
  }
  // The threshold is stored as text and its content is not checked here.
  if (toks.size() > 4) c.threshold = std::string(toks[4]);
  return c;
}

std::optional<ScriptCommand> read_wait_color(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.size() < 5)
    return ctx.fail(
        "WAIT_COLOR には「x y r g b [タイムアウトms]」が必要です (例: WAIT_COLOR 100 200 255 0 0 "
        "5000)");
  ScriptCommand::WaitColor c;
  // Coordinates are signed, so negative positions are accepted.
  const auto x = read_i32(toks[0]);
  if (!x) return ctx.fail(fmt::format("WAIT_COLOR の引数が無効: '{}'", toks[0]));
  const auto y = read_i32(toks[1]);
  if (!y) return ctx.fail(fmt::format("WAIT_COLOR の引数が無効: '{}'", toks[1]));
  c.x = *x;
  c.y = *y;
  // The pointers let one loop fill red, green and blue from tokens 2, 3 and 4 with the same check
  // and message.
  std::uint8_t* channels[] = {&c.r, &c.g, &c.b};
  for (std::size_t k = 0; k < 3; ++k) {
    // The 8-bit reader enforces the range itself: 255 passes, 256 and -1 are errors.
    const auto v = read_u8(toks[2 + k]);
    if (!v) return ctx.fail(fmt::format("WAIT_COLOR の色値が無効 (0-255): '{}'", toks[2 + k]));
    *channels[k] = *v;
  }
  c.timeout_ms = 5000;
  if (toks.size() > 5) {
    // Unlike the coordinates and colours, an unreadable timeout is no error and leaves 5000 in
    // place.
    if (const auto timeout = read_u64(toks[5])) c.timeout_ms = *timeout;
  }
  return c;
}

std::optional<ScriptCommand> read_ocr(const std::string&, std::string_view rest, const LineContext& ctx) {
  const auto toks = tokens(rest);
  if (toks.empty()) return ctx.fail("OCR には結果変数が必要です (例: OCR text, OCR text 0 0 800 600)");
  ScriptCommand::Ocr c{std::string(toks[0]), std::nullopt};
  // The region is read only when all four numbers are there. With fewer, the extra tokens are
  // ignored and the region stays unset.
  if (toks.size() >= 5) {
    const auto x = read_i32(toks[1]);
    if (!x) return ctx.fail(fmt::format("OCR の x 座標が無効: '{}'", toks[1]));
    const auto y = read_i32(toks[2]);
    if (!y) return ctx.fail(fmt::format("OCR の y 座標が無効: '{}'", toks[2]));
    // Width and height use the unsigned reader, so a negative size is an error while a negative x
    // or y is not.
    const auto w = read_u32(toks[3]);
    if (!w) return ctx.fail(fmt::format("OCR の幅が無効: '{}'", toks[3]));
    const auto h = read_u32(toks[4]);
    if (!h) return ctx.fail(fmt::format("OCR の高さが無効: '{}'", toks[4]));
    c.region = cmd::OcrRegion{*x, *y, *w, *h};
  }
  return c;
}

}  // namespace velistra::script::detail
