#pragma once
// Execution log commands: append an entry, list the newest, clear the log.
#include "core/error.h"
#include "lib/state/command.h"

namespace velistra::commands {

Status register_log_commands(state::CommandRegistry& registry);

}  // namespace velistra::commands
