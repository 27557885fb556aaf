#pragma once
// The mini player window's commands: open (or focus), close, drag.
#include "commands/registry.h"
#include "shell/shell.h"

namespace velistra::commands {

Status register_mini_player_commands(CommandRegistry& registry);

// The properties of the mini player window.
shell::WindowConfig mini_player_window_config();

}  // namespace velistra::commands
