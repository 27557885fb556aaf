#pragma once
// Recording, playback, the macro library and macro event editing.
#include "commands/registry.h"
#include "core/error.h"

namespace velistra::commands {

Status register_macro_commands(CommandRegistry& registry);

}  // namespace velistra::commands
