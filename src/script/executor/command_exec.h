#pragma once
// How each script command runs: one overload per command kind for
// execute_command, defined by family in flow.cpp, input.cpp, screen.cpp and text.cpp.
#include <chrono>

#include "script/executor/exec_context.h"
#include "script/parser/script_command.h"

namespace velistra::script::command_exec {

// Sleeps `total` in slices of at most 50 ms against one deadline; pause
// extends the deadline by the paused time. Stopped when stop is seen.
ExecFlow interruptible_wait(ExecContext& ctx, std::chrono::milliseconds total);
// A fixed sleep that looks at no flag.
void hold(ExecContext& ctx, std::chrono::milliseconds d);

// variables and flow
ExecFlow exec(const cmd::Loop&, ExecContext&);
ExecFlow exec(const cmd::Set&, ExecContext&);
ExecFlow exec(const cmd::Add&, ExecContext&);
ExecFlow exec(const cmd::Sub&, ExecContext&);
ExecFlow exec(const cmd::Mul&, ExecContext&);
ExecFlow exec(const cmd::Div&, ExecContext&);
ExecFlow exec(const cmd::If&, ExecContext&);
ExecFlow exec(const cmd::Break&, ExecContext&);
ExecFlow exec(const cmd::Try&, ExecContext&);
ExecFlow exec(const cmd::Error&, ExecContext&);
ExecFlow exec(const cmd::Call&, ExecContext&);
ExecFlow exec(const cmd::Play&, ExecContext&);
// input
ExecFlow exec(const cmd::Wait&, ExecContext&);
ExecFlow exec(const cmd::Key&, ExecContext&);
ExecFlow exec(const cmd::KeyDown&, ExecContext&);
ExecFlow exec(const cmd::KeyUp&, ExecContext&);
ExecFlow exec(const cmd::Type&, ExecContext&);
ExecFlow exec(const cmd::TypeVar&, ExecContext&);
ExecFlow exec(const cmd::MouseMove&, ExecContext&);
ExecFlow exec(const cmd::MouseMoveVar&, ExecContext&);
ExecFlow exec(const cmd::Click&, ExecContext&);
ExecFlow exec(const cmd::MouseDown&, ExecContext&);
ExecFlow exec(const cmd::MouseUp&, ExecContext&);
ExecFlow exec(const cmd::Scroll&, ExecContext&);
// screen and windows
ExecFlow exec(const cmd::FindImage&, ExecContext&);
ExecFlow exec(const cmd::WaitImage&, ExecContext&);
ExecFlow exec(const cmd::Ocr&, ExecContext&);
ExecFlow exec(const cmd::GetColor&, ExecContext&);
ExecFlow exec(const cmd::WaitColor&, ExecContext&);
ExecFlow exec(const cmd::WinFocus&, ExecContext&);
ExecFlow exec(const cmd::WinMinimize&, ExecContext&);
ExecFlow exec(const cmd::WinMaximize&, ExecContext&);
ExecFlow exec(const cmd::WinRestore&, ExecContext&);
ExecFlow exec(const cmd::WinClose&, ExecContext&);
ExecFlow exec(const cmd::WinWait&, ExecContext&);
// text, clipboard, files, network, dialogs
ExecFlow exec(const cmd::ClipSet&, ExecContext&);
ExecFlow exec(const cmd::ClipGet&, ExecContext&);
ExecFlow exec(const cmd::StrLen&, ExecContext&);
ExecFlow exec(const cmd::StrContains&, ExecContext&);
ExecFlow exec(const cmd::StrReplace&, ExecContext&);
ExecFlow exec(const cmd::Random&, ExecContext&);
ExecFlow exec(const cmd::Print&, ExecContext&);
ExecFlow exec(const cmd::HttpGet&, ExecContext&);
ExecFlow exec(const cmd::HttpPost&, ExecContext&);
ExecFlow exec(const cmd::ReadFile&, ExecContext&);
ExecFlow exec(const cmd::WriteFile&, ExecContext&);
ExecFlow exec(const cmd::Prompt&, ExecContext&);
ExecFlow exec(const cmd::Notify&, ExecContext&);

}  // namespace velistra::script::command_exec
