#pragma once
// The full registry of the program: the shell's own commands and those of
// every subsystem that has registered its handlers.
#include "lib/state/command.h"

namespace velistra::lib {

Status register_all_commands(state::CommandRegistry& registry);

}  // namespace velistra::lib
