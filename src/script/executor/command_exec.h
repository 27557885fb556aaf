#pragma once
// How each script command runs: one exec() overload per command kind for
// execute_command (declared from language.json, defined in the row's family file).
#include <chrono>

#include "script/executor/exec_context.h"
#include "script/parser/script_command.h"

namespace velistra::script::command_exec {

// Sleeps `total` in slices of at most 50 ms against one deadline; pause
// extends the deadline by the paused time. Stopped when stop is seen.
ExecFlow interruptible_wait(ExecContext& ctx, std::chrono::milliseconds total);
// A fixed sleep that looks at no flag.
void hold(ExecContext& ctx, std::chrono::milliseconds d);

}  // namespace velistra::script::command_exec

// One exec() per command kind, from language.json.
#include "script/executor/exec_table.h"
