// The executor's frame, the block discipline and the control-flow commands.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/keymap.h"
#include "script/executor/command_exec.h"
#include "script/executor/executor.h"
#include "script/executor/print_sink.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "script/parser/parser.h"

namespace velistra::script {

using namespace std::chrono_literals;

namespace {
thread_local unsigned t_call_depth = 0;
constexpr auto kNap = 50ms;
}  // namespace

unsigned call_depth() { return t_call_depth; }

namespace command_exec {

// Waits until `deadline`, slice by slice; a pause moves the deadline on by
// the paused time. Stopped when stop is seen before a slice.
static ExecFlow wait_until(ExecContext& ctx, platform::MonoTime& deadline) {
  auto& clock = ctx.clock();
  while (true) {
    if (ctx.stop.load()) return ExecFlow::stopped();
    if (ctx.pause.load()) {
      const auto paused_at = clock.monotonic();
      while (ctx.pause.load()) {
        if (ctx.stop.load()) return ExecFlow::stopped();
        clock.sleep_for(kNap);
      }
      if (deadline != platform::MonoTime::max()) deadline += clock.monotonic() - paused_at;
    }
    const auto now = clock.monotonic();
    if (now >= deadline) return ExecFlow::ok();
    clock.sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, kNap));
    // The last slice ends the wait without another look at the flags.
    if (clock.monotonic() >= deadline) return ExecFlow::ok();
  }
}

// Where the next timed step starts: the end of the previous one when timed
// steps follow each other, else now.
static platform::MonoTime schedule_base(ExecContext& ctx) {
  const auto now = ctx.clock().monotonic();
  return ctx.schedule && *ctx.schedule <= now ? *ctx.schedule : now;
}

ExecFlow interruptible_wait(ExecContext& ctx, std::chrono::milliseconds total) {
  if (total.count() <= 0) return ExecFlow::ok();
  const auto base = schedule_base(ctx);
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(platform::MonoTime::max() - base);
  auto deadline = total >= room ? platform::MonoTime::max() : base + total;
  ExecFlow r = wait_until(ctx, deadline);
  ctx.schedule = deadline;
  return r;
}

// A hold separates two synthesised inputs (press and release, two clicks, two
// typed characters) by its full length, counted from the input itself: an
// earlier step that overslept must not shorten it, or the target program may
// miss the key. The schedule still advances by the planned length only, so
// the next wait absorbs whatever the holds overslept.
void hold(ExecContext& ctx, std::chrono::milliseconds d) {
  const auto planned = schedule_base(ctx) + d;
  ctx.clock().sleep_for(d);
  ctx.schedule = planned;
}

// ---- variables and arithmetic ----

ExecFlow exec(const cmd::Set& c, ExecContext& ctx) {
  ctx.numbers[c.var] = c.value;
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::Add& c, ExecContext& ctx) {
  ctx.numbers[c.var] += c.value;  // an absent variable starts at 0
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::Sub& c, ExecContext& ctx) {
  ctx.numbers[c.var] -= c.value;
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::Mul& c, ExecContext& ctx) {
  ctx.numbers[c.var] *= c.value;
  return ExecFlow::ok();
}
ExecFlow exec(const cmd::Div& c, ExecContext& ctx) {
  if (c.value == 0) return ExecFlow::error(fmt::format("DIV: ゼロ除算エラー (変数: {})", c.var));
  ctx.numbers[c.var] /= c.value;
  return ExecFlow::ok();
}

// ---- blocks ----

ExecFlow exec(const cmd::If& c, ExecContext& ctx) {
  double a = 0;
  if (auto it = ctx.numbers.find(c.var); it != ctx.numbers.end()) {
    a = it->second;
  } else {
    warn_if_string_var(ctx.strings, c.var);
  }
  const double b = c.value;
  bool holds = false;
  if (!std::isnan(a) && !std::isnan(b)) {
    switch (c.op) {
      case CompareOp::Gt: holds = a > b; break;
      case CompareOp::Lt: holds = a < b; break;
      case CompareOp::Ge: holds = a >= b; break;
      case CompareOp::Le: holds = a <= b; break;
      case CompareOp::Eq: holds = std::fabs(a - b) < kEpsilon; break;
      case CompareOp::Ne: holds = std::fabs(a - b) >= kEpsilon; break;
    }
  }
  return run_block(holds ? c.then_body : c.else_body, ctx);
}

ExecFlow exec(const cmd::Loop& c, ExecContext& ctx) {
  const std::uint32_t passes = c.count == 0 ? kEndlessLoopPasses : std::min(c.count, kLoopPassLimit);
  for (std::uint32_t pass = 0; pass < passes; ++pass) {
    if (ctx.stop.load()) return ExecFlow::stopped();
    ExecFlow r = run_block(c.body, ctx);
    if (r.kind == ExecFlow::Break) return ExecFlow::ok();
    if (r.kind != ExecFlow::Continue) return r;
  }
  return ExecFlow::ok();
}

ExecFlow exec(const cmd::Break&, ExecContext&) { return ExecFlow::brk(); }

ExecFlow exec(const cmd::Error& c, ExecContext&) { return ExecFlow::error(c.message); }

ExecFlow exec(const cmd::Try& c, ExecContext& ctx) {
  ExecFlow r = run_block(c.body, ctx);
  if (r.kind != ExecFlow::Error) return r;
  if (c.catch_var) ctx.strings[*c.catch_var] = r.message;
  return run_block(c.catch_body, ctx);
}

// ---- CALL ----

namespace {
struct DepthGuard {
  unsigned saved;
  DepthGuard() : saved(t_call_depth) { t_call_depth = saved + 1; }
  ~DepthGuard() { t_call_depth = saved; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};
}  // namespace

ExecFlow exec(const cmd::Call& c, ExecContext& ctx) {
  if (t_call_depth >= kCallDepthLimit)
    return ExecFlow::error(fmt::format("CALL: 再帰深度の上限（10）に達しました (呼び出し: \"{}\")", c.name));
  const std::vector<NamedEntry> entries = ctx.env.library->script_entries();
  const NamedEntry* meta = find_script_meta_by_name(entries, c.name);
  if (!meta) return ExecFlow::error(fmt::format("CALL: スクリプトが見つかりません: \"{}\"", c.name));
  Result<std::string> content = ctx.env.library->script_content(meta->id);
  if (!content)
    return ExecFlow::error(
        fmt::format("CALL: スクリプト \"{}\" の読み込みに失敗しました: {}", c.name, content.error().message));
  ParseResult parsed = parse_script(*content);
  if (!parsed)
    return ExecFlow::error(fmt::format("CALL: スクリプト \"{}\" の解析に失敗しました: {}", c.name,
                                       fmt::join(format_call_parse_errors(parsed.error()), ", ")));
  DepthGuard depth;
  return run_block(*parsed, ctx);
}

// ---- PLAY ----

ExecFlow exec(const cmd::Play& c, ExecContext& ctx) {
  const std::vector<NamedEntry> entries = ctx.env.library->macro_entries();
  const NamedEntry* meta = find_script_meta_by_name(entries, c.name);
  if (!meta) return ExecFlow::error(fmt::format("PLAY: マクロが見つかりません: \"{}\"", c.name));
  Result<storage::MacroData> macro = ctx.env.library->macro(meta->id);
  if (!macro)
    return ExecFlow::error(
        fmt::format("PLAY: マクロの読み込みに失敗しました: \"{}\" — {}", c.name, macro.error().message));

  // The player's own steps, on this run's flags and speed; a stop ends the
  // replay quietly (the run's block sees it next). Like every playback it
  // lets go of what the macro left pressed; the script's own KEY_DOWNs stay.
  const std::vector<storage::MacroEvent> events = engine::playable_events(*macro, ctx.env.platform.windows);
  engine::Pacer pacer(ctx.clock(), ctx.stop, ctx.pause);
  engine::HeldInput played;
  struct Release {
    engine::HeldInput& held;
    platform::InputSynth& input;
    ~Release() {
      try {
        held.release_all(input);
      } catch (...) {
      }
    }
  } release{played, ctx.env.platform.input};
  for (const storage::MacroEvent& event : events) {
    if (!engine::replay_step(event, ctx.speed, engine::WaitRounding::Nearest, pacer, ctx.env.platform.input, played))
      break;
  }
  return ExecFlow::ok();
}

}  // namespace command_exec

// ---- frame ----

ExecFlow execute_command(const ScriptCommand& command, ExecContext& ctx) {
  return std::visit(
      [&](const auto& c) {
        ExecFlow r = command_exec::exec(c, ctx);
        // language.json's schedule column: waits, input and variables keep the timing.
        if (!kKeepsSchedule[command.index()]) ctx.schedule.reset();
        return r;
      },
      command.variant());
}

ExecFlow run_block(const CommandList& commands, ExecContext& ctx) {
  for (const ScriptCommand& command : commands) {
    if (ctx.stop.load()) return ExecFlow::stopped();
    while (ctx.pause.load()) {
      if (ctx.stop.load()) return ExecFlow::stopped();
      ctx.clock().sleep_for(kNap);
      ctx.schedule.reset();  // a pause starts the timing afresh
    }
    ExecFlow r = execute_command(command, ctx);
    if (r.kind != ExecFlow::Continue) return r;
  }
  return ExecFlow::ok();
}

void warn_if_string_var(const StringVars& strings, const std::string& name) {
  if (strings.contains(name)) warn_string_compare(name);
}

const NamedEntry* find_script_meta_by_name(const std::vector<NamedEntry>& entries, std::string_view name) {
  const std::string wanted = unicode_lower(name);
  for (const NamedEntry& e : entries)
    if (unicode_lower(e.name) == wanted) return &e;
  return nullptr;
}

std::vector<std::string> format_call_parse_errors(const std::vector<ParseError>& errors) {
  std::vector<std::string> out;
  out.reserve(errors.size());
  for (const ParseError& e : errors) out.push_back(fmt::format("行{}: {}", e.line, e.message));
  return out;
}

}  // namespace velistra::script
