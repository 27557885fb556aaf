#pragma once
// Settings and hotkey commands.
#include <functional>

#include "core/error.h"
#include "state/app_state.h"
#include "commands/command.h"
#include "storage/schema/settings.h"

namespace velistra::commands {

// Writes "settings.json"; tests put a failing writer in its place.
using SettingsSaver = std::function<Status(const storage::AppSettings&)>;

// Changes the settings under their lock and saves them while the lock is
// held. Memory takes the change only after the save succeeded, so a failed
// save leaves memory, file and live copies as they were.
Status change_settings(state::AppState& state, const std::function<void(storage::AppSettings&)>& change,
                       const SettingsSaver& save);

Status register_settings_commands(CommandRegistry& registry);
Status register_settings_commands(CommandRegistry& registry, SettingsSaver save);

}  // namespace velistra::commands
