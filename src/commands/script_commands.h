#pragma once
// The script library, validation and script runs.
#include "commands/registry.h"
#include "core/error.h"

namespace velistra::commands {

Status register_script_commands(CommandRegistry& registry);

}  // namespace velistra::commands
