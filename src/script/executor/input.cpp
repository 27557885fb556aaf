// WAIT and the commands that synthesise keyboard and mouse input.
#include <fmt/format.h>

#include <cmath>

#include "script/executor/command_exec.h"
#include "script/executor/executor.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace velistra::script {

using namespace std::chrono_literals;

namespace {
// Applied to the script's own number before scaled_wait_ms sees the speed; nothing in this code
// caps the scaled result.
constexpr std::uint64_t kLongestWaitMs = 3600000;
constexpr auto kKeyHold = 20ms;
constexpr auto kButtonHold = 30ms;
constexpr auto kDoubleClickGap = 50ms;
constexpr auto kPointerSettle = 10ms;
constexpr auto kTypingPace = 5ms;
}  // namespace

// Sends one type_unit call per UTF-16 unit, so a character beyond U+FFFF takes two: U+1F600 goes
// out as D83D, then DE00. A unit that fails to send is ignored and the rest still follows.
ExecFlow type_text(std::string_view text, ExecContext& ctx) {
  for (char16_t unit : utf8_to_utf16(text)) {
    // A stop ends a long text between two characters rather than after all
    // of it; the second half of a surrogate pair is always sent.
    const bool low_surrogate = unit >= 0xDC00 && unit <= 0xDFFF;
    if (!low_surrogate && ctx.stop.load()) return ExecFlow::stopped();
    (void)ctx.env.platform.input.type_unit(unit);
    command_exec::hold(ctx, kTypingPace);
  }
  // An empty text, or a stop raised during the hold after the last unit, also ends here as ok.
  return ExecFlow::ok();
}

namespace command_exec {

ExecFlow exec(const cmd::Wait& c, ExecContext& ctx) {
  const std::uint64_t wait = engine::scaled_wait_ms(static_cast<double>(std::min(c.ms, kLongestWaitMs)), ctx.speed,
                                                    engine::WaitRounding::Nearest);
  // Covers a wait of 0 as well as one that the scaling rounds down to 0.
  if (wait == 0) return ExecFlow::ok();
  return interruptible_wait(ctx, std::chrono::milliseconds(wait));
}

ExecFlow exec(const cmd::Key& c, ExecContext& ctx) {
  auto& input = ctx.env.platform.input;
  // Noted only if key_down reports success, and before the hold, so the record exists while the
  // key is down. No early return lies between here and key_up.
  if (input.key_down(c.key)) ctx.held.pressed_key(c.key);
  hold(ctx, kKeyHold);
  (void)input.key_up(c.key);
  // Runs whatever key_down and key_up reported, so released_key may get a key that was never
  // recorded.
  ctx.held.released_key(c.key);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::KeyDown& c, ExecContext& ctx) {
  // The key stays down and recorded after the command returns; a later KeyUp or Key for it clears
  // both.
  if (ctx.env.platform.input.key_down(c.key)) ctx.held.pressed_key(c.key);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::KeyUp& c, ExecContext& ctx) {
  (void)ctx.env.platform.input.key_up(c.key);
  ctx.held.released_key(c.key);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Type& c, ExecContext& ctx) { return type_text(c.text, ctx); }

ExecFlow exec(const cmd::TypeVar& c, ExecContext& ctx) {
  auto it = ctx.strings.find(c.var);
  // A missing variable is an error here, whereas MouseMoveVar returns ok without moving.
  if (it == ctx.strings.end()) return ExecFlow::error(fmt::format("TYPE_VAR: 変数 '{}' が見つかりません", c.var));
  const std::string text = it->second;  // the run may not change it meanwhile, but keep a copy
  return type_text(text, ctx);
}

ExecFlow exec(const cmd::MouseMove& c, ExecContext& ctx) {
  (void)ctx.env.platform.input.move_to(c.x, c.y);
  hold(ctx, kPointerSettle);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::MouseMoveVar& c, ExecContext& ctx) {
  if (ctx.numbers.empty()) return ExecFlow::ok();
  // Stands for a missing x: the test below rejects it, so a missing x ends like a missing y.
  double x = -1;
  if (auto it = ctx.numbers.find(c.x_var); it != ctx.numbers.end()) x = it->second;
  auto yit = ctx.numbers.find(c.y_var);
  if (yit == ctx.numbers.end()) return ExecFlow::ok();
  const double y = yit->second;
  // (0, 0) moves, while (-5, 10) is skipped and still returns ok. MouseMove passes its coordinates
  // on without this test.
  if (x >= 0 && y >= 0) {
    (void)ctx.env.platform.input.move_to(x, y);
    hold(ctx, kPointerSettle);
  }
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Click& c, ExecContext& ctx) {
  auto& input = ctx.env.platform.input;
  const platform::HookButton b = engine::to_hook_button(c.button);
  auto press_release = [&] {
    if (input.button_down(b)) ctx.held.pressed_button(b);
    hold(ctx, kButtonHold);
    (void)input.button_up(b);
    ctx.held.released_button(b);
  };
  press_release();
  // A double click asks hold for 30, 50 and 30 ms, 110 ms in all, and records each press
  // separately.
  if (c.double_click) {
    hold(ctx, kDoubleClickGap);
    press_release();
  }
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::MouseDown& c, ExecContext& ctx) {
  const platform::HookButton b = engine::to_hook_button(c.button);
  if (ctx.env.platform.input.button_down(b)) ctx.held.pressed_button(b);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::MouseUp& c, ExecContext& ctx) {
  const platform::HookButton b = engine::to_hook_button(c.button);
  (void)ctx.env.platform.input.button_up(b);
  ctx.held.released_button(b);
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Scroll& c, ExecContext& ctx) {
  (void)ctx.env.platform.input.wheel(c.dx, c.dy);
  return ExecFlow::ok();
}

}  // namespace command_exec
}  // namespace velistra::script
