#pragma once
// Settings and hotkey commands.
#include <functional>

#include "core/error.h"
#include "state/app_state.h"
#include "commands/registry.h"
#include "storage/schema/settings.h"

namespace velistra::commands {

// Writes "settings.json"; tests put a failing writer in its place.
using SettingsSaver = std::function<Status(const storage::AppSettings&)>;
// `save`, or when it is empty the settings store of the call's data folder.
SettingsSaver settings_saver(const CommandCall& call, const SettingsSaver& save);

// Changes the settings under their lock and saves them while the lock is
// held. Memory takes the change only after the save succeeded, so a failed
// save leaves memory, file and live copies as they were.
Status change_settings(state::AppState& state, const std::function<void(storage::AppSettings&)>& change,
                       const SettingsSaver& save);

Status register_settings_commands(CommandRegistry& registry);
// An empty saver: the data folder's settings store.
Status register_settings_commands(CommandRegistry& registry, SettingsSaver save);

}  // namespace velistra::commands
