// The run controls macro playback and script runs share, written once over
// the kind's run flags (KindCommands, commands/kinds.h). Starting a run
// differs per kind and stays in macro_commands.cpp and script_commands.cpp.
#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "commands/kinds.h"

namespace velistra::commands {

namespace {

template <class Kind>
state::RunFlags& run_flags(CommandCall& call) {
  return call.state().*KindCommands<Kind>::kRun;
}

template <class Kind>
CommandResult stop_run(CommandCall& call) {
  run_flags<Kind>(call).request_stop();
  return reply_null();
}

template <class Kind>
CommandResult pause_run(CommandCall& call) {
  auto& flags = run_flags<Kind>(call);
  if (flags.running.load()) flags.paused = true;
  return reply_null();
}

template <class Kind>
CommandResult resume_run(CommandCall& call) {
  run_flags<Kind>(call).paused = false;
  return reply_null();
}

template <class Kind>
CommandResult is_running(CommandCall& call) {
  return reply_json(run_flags<Kind>(call).running.load());
}

}  // namespace

template <class Kind>
Status register_run_controls(CommandRegistry& registry) {
  using C = KindCommands<Kind>;
  return registry.add_all({
      handle<C::kStop>(stop_run<Kind>),
      handle<C::kPause>(pause_run<Kind>),
      handle<C::kResume>(resume_run<Kind>),
      handle<C::kIsRunning>(is_running<Kind>),
  });
}

template Status register_run_controls<storage::MacroKind>(CommandRegistry& registry);
template Status register_run_controls<storage::ScriptKind>(CommandRegistry& registry);

}  // namespace velistra::commands
