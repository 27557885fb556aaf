#pragma once
// Execution log commands: append an entry, list the newest, clear the log.
#include "core/error.h"
#include "commands/registry.h"

namespace velistra::commands {

Status register_log_commands(CommandRegistry& registry);

}  // namespace velistra::commands
