#pragma once
// The shell's own small commands, answered on the main thread:
// "get_mcp_token", "check_platform_setup", "get_cursor_pos",
// "open_accessibility_settings".
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/registry.h"

namespace velistra::app {

struct PlatformSetupStatus {
  std::string os;
  bool xdotool = false;
  bool wmctrl = false;
  bool notify_send = false;
  bool zenity_or_kdialog = false;
  bool accessibility_granted = false;
  bool needs_setup = false;
};
nlohmann::ordered_json platform_setup_to_json(const PlatformSetupStatus& status);

// Whether an executable of that name is on PATH.
using ProgramFinder = std::function<bool(std::string_view program)>;
bool program_on_path(std::string_view program);

// Each auxiliary program as present or not. This build drives X11 itself and
// needs only zenity (prompt and message box), so only a missing zenity asks
// for setup; X11 has no accessibility permission to grant.
PlatformSetupStatus check_platform_setup(const ProgramFinder& find_program);

struct ShellCommandDeps {
  // The process token; defaults to mcp::mcp_token over the call's data folder.
  std::function<std::string(const commands::CommandCall&)> mcp_token;
  ProgramFinder find_program;  // defaults to program_on_path
};

// Registers the four commands above.
Status register_shell_commands(commands::CommandRegistry& registry, ShellCommandDeps deps = {});

}  // namespace velistra::app
