#pragma once
// The full registry of the program: the shell's own commands and those of
// every subsystem that has registered its handlers.
#include "commands/registry.h"

namespace velistra::app {

Status register_all_commands(commands::CommandRegistry& registry);

}  // namespace velistra::app
