#pragma once
// Script runs: the passes over a parsed script on a thread of their own, the
// run's events ("script_progress", "script_print", "script_stopped"), the
// end-of-run guard and the one starter.
#include <cstdint>
#include <functional>
#include <string_view>
#include <string>

#include "core/error.h"
#include "state/app_state.h"
#include "state/run_flags.h"
#include "script/executor/exec_context.h"
#include "script/parser/script_command.h"
#include "storage/schema/script.h"
#include "state/event_sink.h"

namespace velistra::script {

// How a printed line reports an error; a run that printed one is logged as failed.
inline constexpr std::string_view kErrorLinePrefix = "[ERROR] ";

// Everything one run owns. `flags` and `sink` outlive the run.
struct ScriptRunJob {
  std::string id;                // the stored script's, sent with every progress event
  std::string name;              // payload of "script_stopped"
  CommandList commands;          // the parsed top-level commands
  double speed = 1.0;            // at least 0.01 (the starter raises smaller values and NaN)
  std::uint32_t loop_count = 1;  // 0 makes core::kEndlessRunPasses passes
  state::RunFlags* flags = nullptr;
  state::EventSink* sink = nullptr;  // null sends nothing
};

// Held by the run for its whole life: on drop, clears `running` in one
// atomic exchange and then sends "script_stopped" with the name, once.
class ScriptRunGuard {
 public:
  ScriptRunGuard(std::atomic<bool>& running, std::function<void()> on_end);
  ~ScriptRunGuard();
  ScriptRunGuard(const ScriptRunGuard&) = delete;
  ScriptRunGuard& operator=(const ScriptRunGuard&) = delete;

 private:
  std::atomic<bool>& running_;
  std::function<void()> on_end_;
};

// Runs the whole run on the calling thread. A run that ends on a stop or an
// error first releases the keys and buttons it still holds; one that
// completes keeps a KEY_DOWN held. It notes how it ended on the flags
// (`ends`) before it clears `running`.
void script_run_task(ScriptRunJob job, ExecEnv env);

// The one starter: claims `running` (false to true in one step), resets
// stop and pause, raises the speed to 0.01 when below (or NaN), and runs
// `script_run_task` on the flags' run thread. False, with nothing started and
// no flag changed, when a run is already going on.
bool spawn_script_run(ScriptRunJob job, ExecEnv env);

// A stored script started as the command "run_script" starts it: the speed
// must be a positive finite number, the script is loaded and parsed (one
// line "行 N: ..." per parse error), and its run sends its events to `sink`.
// True when it started, false when a script run was already going on.
Result<bool> start_stored_script(const state::AppHandle& app, state::EventSink& sink, const std::string& id,
                                 double speed, std::uint32_t loop_count);
// The same for a script its caller has already loaded.
Result<bool> start_loaded_script(const state::AppHandle& app, state::EventSink& sink, const storage::ScriptData& script,
                                 double speed, std::uint32_t loop_count);

}  // namespace velistra::script
