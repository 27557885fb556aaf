// Screen and window commands. None of them fails: what cannot be found or
// read leaves sentinel values (-1 positions, empty text, colour 0) or nothing.
#include <fmt/format.h>

#include "script/executor/command_exec.h"
#include "script/executor/executor.h"
#include "script/executor/screen_ops.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace velistra::script {

using namespace std::chrono_literals;

namespace {
constexpr auto kImagePoll = 200ms;
constexpr auto kColourPoll = 100ms;
constexpr auto kWindowPoll = 200ms;
constexpr auto kSlice = 50ms;
constexpr std::size_t kTitleUnits = 511;

// Sleeps `d` in slices; false as soon as stop is seen.
bool sleep_watching_stop(ExecContext& ctx, std::chrono::milliseconds d) {
  // A 120 ms sleep runs as 50, 50 and 20 ms with stop read before each slice, so a stop is noticed
  // after about one slice and not after the whole wait.
  while (d.count() > 0) {
    if (ctx.stop.load()) return false;
    const auto step = std::min<std::chrono::milliseconds>(d, kSlice);
    ctx.clock().sleep_for(step);
    d -= step;
  }
  // Catches a stop raised during the last slice; a zero or negative duration comes straight here.
  return !ctx.stop.load();
}

// A timeout of 0 has passed at the first test, so callers test it after looking once.
bool timed_out(ExecContext& ctx, platform::MonoTime start, std::uint64_t timeout_ms) {
  const auto since = ctx.clock().monotonic() - start;
  // The cap of 2^40 ms, about 35 years, keeps the nanosecond count near 1.1e18, inside a signed
  // 64-bit value. A larger timeout would overflow in the conversion.
  return since >= std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::milliseconds(std::min<std::uint64_t>(timeout_ms, 1ull << 40)));
}

// A title as the window search compares it: at most 511 UTF-16 units, lower-cased.
std::string comparable_title(const std::string& title) {
  // The cut comes before the lower-casing, so the limit counts units of the original title, and
  // text beyond it cannot match.
  return unicode_lower(truncate_utf16_units(title, kTitleUnits));
}

// The search text must already be lower-cased, since only the titles are lowered here. The first
// match in list order wins, and an empty search matches the first visible window that has a title.
std::optional<platform::WindowId> find_window(ExecContext& ctx, const std::string& lowered_search) {
  for (const platform::WindowInfo& w : ctx.env.platform.windows.list()) {
    if (!w.visible || w.title.empty()) continue;
    if (comparable_title(w.title).find(lowered_search) != std::string::npos) return w.id;
  }
  return std::nullopt;
}

void window_action(ExecContext& ctx, const std::string& title, std::string_view action) {
  // The title is looked up anew for each action, and the results of the window calls are dropped,
  // so a window that is gone or refuses does not end the run.
  const auto id = find_window(ctx, unicode_lower(title));
  if (!id) return;
  auto& windows = ctx.env.platform.windows;
  if (action == "focus") {
    (void)windows.show(*id, platform::ShowCommand::Restore);
    (void)windows.bring_to_front(*id);
  } else if (action == "minimize") {
    (void)windows.show(*id, platform::ShowCommand::Minimize);
  } else if (action == "maximize") {
    (void)windows.show(*id, platform::ShowCommand::Maximize);
  } else if (action == "restore") {
    (void)windows.show(*id, platform::ShowCommand::Restore);
  } else if (action == "close") {
    (void)windows.request_close(*id);
  }
}

}  // namespace

namespace command_exec {

ExecFlow exec(const cmd::FindImage& c, ExecContext& ctx) {
  const double fallback = ctx.env.library->default_find_threshold();
  const double t = resolve_threshold_arg(c.threshold, ctx.numbers, fallback);
  // A miss is (-1, -1), written to both variables like a real position, so the script tells them
  // apart by the sign.
  const platform::PointI p = find_image_on_screen(ctx, c.name, t);
  ctx.numbers[c.x_var] = p.x;
  ctx.numbers[c.y_var] = p.y;
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::WaitImage& c, ExecContext& ctx) {
  const double fallback = ctx.env.library->default_find_threshold();
  // Resolved once before the loop, so all polls of one wait use the same threshold.
  const double t = resolve_threshold_arg(c.threshold, ctx.numbers, fallback);
  const auto start = ctx.clock().monotonic();
  if (ctx.stop.load()) return ExecFlow::stopped();
  while (true) {
    const platform::PointI p = find_image_on_screen(ctx, c.name, t);
    if (p.x >= 0) {
      ctx.numbers[c.x_var] = p.x;
      ctx.numbers[c.y_var] = p.y;
      return ExecFlow::ok();
    }
    // Tested only after a search has missed, so a timeout of 0 still gets one search, and a slow
    // search can run past the limit.
    if (timed_out(ctx, start, c.timeout_ms)) {
      ctx.numbers[c.x_var] = -1;
      ctx.numbers[c.y_var] = -1;
      return ExecFlow::ok();
    }
    // A stop ends the run here and leaves both variables as they were, while a timeout sets them
    // to -1 and lets the script go on.
    if (!sleep_watching_stop(ctx, kImagePoll)) return ExecFlow::stopped();
  }
}

ExecFlow exec(const cmd::Ocr& c, ExecContext& ctx) {
  // Width and height are unsigned in the command and signed in the call: 3000000000 is clamped to
  // 2147483647 where a plain cast would turn negative. Without a region the four zeros ask for the
  // whole primary screen.
  Result<std::string> text =
      c.region ? ocr_screen(ctx, c.region->x, c.region->y,
                            static_cast<std::int32_t>(std::min<std::uint32_t>(c.region->width, INT32_MAX)),
                            static_cast<std::int32_t>(std::min<std::uint32_t>(c.region->height, INT32_MAX)))
               : ocr_screen(ctx, 0, 0, 0, 0);
  ctx.strings[c.var] = text ? *text : std::string();
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::GetColor& c, ExecContext& ctx) {
  platform::Rgb colour{};
  // The outer test is for a failed call, the inner one for a call that gave no colour. Both leave
  // 0, 0, 0, which the script cannot tell from a black pixel.
  if (auto px = ctx.env.platform.screen.pixel(c.x, c.y); px && *px) colour = **px;
  ctx.numbers[c.r_var] = colour.r;
  ctx.numbers[c.g_var] = colour.g;
  ctx.numbers[c.b_var] = colour.b;
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::WaitColor& c, ExecContext& ctx) {
  const auto start = ctx.clock().monotonic();
  auto& screen = ctx.env.platform.screen;
  bool first = true;
  while (!ctx.stop.load()) {
    auto px = screen.pixel(c.x, c.y);
    // Only a failure of the very first read gives up at once. A later failure, or a read that
    // gives no colour, is polled again until the timeout.
    if (!px && first) break;  // the screen cannot be reached at all
    first = false;
    // The three channels must match exactly; there is no tolerance.
    if (px && *px && **px == platform::Rgb{c.r, c.g, c.b}) break;
    if (timed_out(ctx, start, c.timeout_ms)) break;
    if (!sleep_watching_stop(ctx, kColourPoll)) break;
  }
  // A match, a timeout, a stop and an unreachable screen all end here with ok, so the script is
  // not told which it was.
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::WinFocus& c, ExecContext& ctx) {
  window_action(ctx, c.title, "focus");
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::WinMinimize& c, ExecContext& ctx) {
  window_action(ctx, c.title, "minimize");
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::WinMaximize& c, ExecContext& ctx) {
  window_action(ctx, c.title, "maximize");
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::WinRestore& c, ExecContext& ctx) {
  window_action(ctx, c.title, "restore");
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::WinClose& c, ExecContext& ctx) {
  window_action(ctx, c.title, "close");
  return ExecFlow::ok();
}

// Lowers the search text once and then polls. The window is looked for before the timeout is
// tested, so a timeout of 0 still makes one check. Nothing records whether the window appeared.
ExecFlow exec(const cmd::WinWait& c, ExecContext& ctx) {
  const std::string search = unicode_lower(c.title);
  const auto start = ctx.clock().monotonic();
  while (true) {
    if (ctx.stop.load()) return ExecFlow::ok();
    if (find_window(ctx, search)) return ExecFlow::ok();
    if (timed_out(ctx, start, c.timeout_ms)) return ExecFlow::ok();
    if (!sleep_watching_stop(ctx, kWindowPoll)) return ExecFlow::ok();
  }
}

}  // namespace command_exec
}  // namespace velistra::script
