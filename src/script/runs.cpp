/*
 * Starts a script and carries it through to its end. A stored script is loaded, parsed and packed
 * into a job; spawn_script_run claims the shared run flags and starts the thread, where
 * script_run_task sets up the run's state and run_passes executes the commands one by one. Stop
 * and pause requests arrive through atomics in the same flags. The claim comes before anything
 * else is written to them and is given back last, by the guard or, when no thread could be
 * started, by the starter.
 */
#include "script/runs.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "core/diag.h"
#include "core/run_ranges.h"
#include "script/executor/executor.h"
#include "script/executor/print_sink.h"
#include "script/executor/store_library.h"
#include "script/parser/parser.h"
#include "storage/data_folder.h"
#include "state/event_names.h"

namespace velistra::script {

using namespace std::chrono_literals;

ScriptRunGuard::ScriptRunGuard(std::atomic<bool>& running, std::function<void()> on_end)
    : running_(running), on_end_(std::move(on_end)) {}

ScriptRunGuard::~ScriptRunGuard() {
  // Cleared before the callback, so a listener that starts the next run on the end event finds the
  // claim free.
  running_.exchange(false);
  if (on_end_) {
    // Destructors are noexcept by default, so an exception leaving this one would terminate the
    // program.
    try {
      on_end_();
    } catch (...) {
      // Sending the end event may fail; the run is over either way.
    }
  }
}

namespace {

// The passes; gives how the run ended.
ExecFlow run_passes(const ScriptRunJob& job, ExecContext& ctx) {
  // Counts top-level commands only: a LOOP with ten lines in it is one step of the progress.
  const std::uint64_t total = job.commands.size();
  const std::uint64_t passes = core::run_passes(job.loop_count);
  auto& flags = *job.flags;
  for (std::uint64_t pass = 0; pass < passes; ++pass) {
    if (flags.stop_requested.load()) return ExecFlow::stopped();
    // Without this an empty script with an endless loop count would spin through its passes doing
    // nothing.
    if (total == 0) return ExecFlow::ok();
    for (std::uint64_t step = 0; step < total; ++step) {
      if (flags.stop_requested.load()) return ExecFlow::stopped();
      // A pause takes hold here between top-level commands. Stop is checked on each turn, so a
      // paused run can still be ended.
      while (flags.paused.load()) {
        if (flags.stop_requested.load()) return ExecFlow::stopped();
        ctx.clock().sleep_for(50ms);
        ctx.schedule.reset();
      }
      // Sent before the command runs, with a 0-based step: three commands give 0, 1, 2 of 3, and
      // the next pass begins at 0 again.
      nlohmann::ordered_json progress;
      progress["step"] = step;
      progress["total"] = total;
      progress["id"] = job.id;
      state::emit_quietly(job.sink, state::events::script_progress, progress);
      ExecFlow r = execute_command(job.commands[step], ctx);
      if (r.kind == ExecFlow::Stopped) return r;
      if (r.kind == ExecFlow::Error) {
        // The prefix is what the print sink in script_run_task looks for to mark the run as
        // failed.
        print_line(fmt::format("{}{}", kErrorLinePrefix, r.message));
        return r;
      }
    }
  }
  return ExecFlow::ok();
}

}  // namespace

void script_run_task(ScriptRunJob job, ExecEnv env) {
  state::EventSink* events = job.sink;
  // Declared before the other locals and therefore destroyed after them: `running` stays set until
  // the run's variables, context and held input are gone.
  ScriptRunGuard guard(job.flags->running,
                       [events, name = job.name] { state::emit_quietly(events, state::events::script_stopped, name); });
  // A line that reports an error marks the run failed, also one a TRY or a
  // PRINT wrote.
  bool error_printed = false;
  // The sink refers to a local of this function, so it must be cleared before the function
  // returns.
  set_print_sink([events, &error_printed](const std::string& line) {
    if (line.starts_with(kErrorLinePrefix)) error_printed = true;
    state::emit_quietly(events, state::events::script_print, line);
  });
  NumberVars numbers;
  StringVars strings;
  engine::HeldInput held;
  ExecContext ctx{job.flags->stop_requested, job.flags->paused, job.speed, numbers, strings, env, held};
  // Starts as stopped so that an exception out of run_passes, which leaves it unassigned, still
  // leads to the release of held input below.
  ExecFlow end = ExecFlow::stopped();
  bool crashed = false;
  try {
    end = run_passes(job, ctx);
  } catch (const std::exception& e) {
    crashed = true;
    diag(fmt::format("[script_run] run \"{}\" failed: {}", job.name, e.what()));
  } catch (...) {
    crashed = true;
    diag(fmt::format("[script_run] run \"{}\" failed", job.name));
  }
  // A stopped or failed run lets go of what it still holds; a completed one
  // keeps a KEY_DOWN held, as the script asked. Some waits (WIN_WAIT,
  // WAIT_COLOR, PLAY) end quietly on a stop, so a run whose last command did
  // so still counts as stopped.
  if (end.kind != ExecFlow::Continue || job.flags->stop_requested.load()) held.release_all(env.platform.input);
  clear_print_sink();
  const bool stopped = end.kind == ExecFlow::Stopped || job.flags->stop_requested.load();
  // A failed note is dropped, so that the steps after it still run and no exception leaves the
  // thread.
  try {
    job.flags->ends.note(
        {job.name, state::run_outcome(crashed || error_printed || end.kind == ExecFlow::Error, stopped)});
  } catch (...) {
  }
  // Done while `running` is still set; later it could wipe the item of a run that has just begun.
  job.flags->clear_item();
  // The guard clears `running`, then sends "script_stopped".
}

bool spawn_script_run(ScriptRunJob job, ExecEnv env) {
  if (!job.flags || !job.flags->try_claim()) return false;
  // Written as a negated comparison because every comparison with NaN is false, so NaN is raised
  // as well.
  if (!(job.speed >= core::kSlowestRunSpeed)) job.speed = core::kSlowestRunSpeed;
  // Copied out first: `job` is moved into the lambda, and the catch below still needs the flags.
  state::RunFlags* flags = job.flags;
  // Set before the thread starts, so that a very short run cannot clear the item before it is set.
  flags->set_item({job.id, job.name});
  try {
    // The lambda owns the job and the environment, and is mutable so that both can be moved on
    // into the task.
    flags->start_thread(
        [job = std::move(job), env = std::move(env)]() mutable { script_run_task(std::move(job), std::move(env)); });
  } catch (const std::system_error& e) {
    diag(fmt::format("[script_run] no thread for the run: {}", e.what()));
    flags->clear_item();
    // The task never ran, so no guard exists to give the claim back.
    flags->running.exchange(false);
    return false;
  }
  return true;
}

Result<bool> start_stored_script(const state::AppHandle& app, state::EventSink& sink, const std::string& id,
                                 double speed, std::uint32_t loop_count) {
  // The first test refuses zero, negatives and NaN, the second infinity. Checked before the file
  // is touched.
  if (!(speed > 0.0) || !std::isfinite(speed)) return fail("速度は正の有限数である必要があります");
  auto script = app.storage.scripts().load_file(id);
  if (!script) return std::unexpected(script.error());
  return start_loaded_script(app, sink, *script, speed, loop_count);
}

Result<bool> start_loaded_script(const state::AppHandle& app, state::EventSink& sink, const storage::ScriptData& script,
                                 double speed, std::uint32_t loop_count) {
  // Repeated because callers may come here directly with a script they have loaded.
  if (!(speed > 0.0) || !std::isfinite(speed)) return fail("速度は正の有限数である必要があります");
  auto parsed = parse_script(script.content);
  if (!parsed) {
    std::string text;
    // Joins the messages with line feeds between them and none at the end, so the caller gets all
    // parse errors as one text.
    for (const auto& line : format_parse_error_lines(parsed.error())) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    return fail(std::move(text));
  }
  ScriptRunJob job;
  job.id = script.id;
  job.name = script.name;
  job.commands = std::move(*parsed);
  job.speed = speed;  // raised to 0.01 by the starter when below
  job.loop_count = loop_count;
  job.flags = &app.state.script;
  job.sink = &sink;
  return spawn_script_run(std::move(job), make_exec_env(app.platform, app.storage));
}

}  // namespace velistra::script
