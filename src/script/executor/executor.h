#pragma once
// The script executor: runs a parsed command tree against one run's context.
#include <string>
#include <string_view>
#include <vector>

#include "script/executor/exec_context.h"
#include "script/parser/script_command.h"

namespace velistra::script {

inline constexpr double kEpsilon = 2.220446049250313e-16;  // tolerance of == and != in IF
inline constexpr std::uint32_t kLoopPassLimit = 100000;
inline constexpr std::uint32_t kEndlessLoopPasses = 4294967295u;
inline constexpr unsigned kCallDepthLimit = 10;

// Executes one command of any kind; blocks run their bodies recursively.
ExecFlow execute_command(const ScriptCommand& command, ExecContext& ctx);
// Runs a list under the block discipline: stop and pause are looked at
// before every command; anything but Continue ends the block.
ExecFlow run_block(const CommandList& commands, ExecContext& ctx);

// The IF warning when `name` exists only as a string variable.
void warn_if_string_var(const StringVars& strings, const std::string& name);

// The first entry whose name equals `name` under full Unicode lower-casing.
const NamedEntry* find_script_meta_by_name(const std::vector<NamedEntry>& entries, std::string_view name);

// "行{line}: {message}" per error (no space, unlike the run starters' form).
std::vector<std::string> format_call_parse_errors(const std::vector<ParseError>& errors);

// The CALLs in progress on the calling thread.
unsigned call_depth();

// Types text as one Unicode key event pair per UTF-16 unit, 5 ms apart.
// Stops between characters when the run's stop flag is set.
ExecFlow type_text(std::string_view text, ExecContext& ctx);

}  // namespace velistra::script
