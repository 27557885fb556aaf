#pragma once
// The page's commands of the macro, script, image, schedule, settings, log
// and data files: each register function adds its file's handlers to the
// registry under their command names.
#include <cstddef>
#include <string_view>

#include "core/error.h"
#include "commands/command.h"

namespace velistra::commands {

// Recording, playback, the macro library and macro event editing.
Status register_macro_commands(CommandRegistry& registry);
// The script library and script runs.
Status register_script_commands(CommandRegistry& registry);

Status register_image_commands(CommandRegistry& registry);
Status register_schedule_commands(CommandRegistry& registry);
Status register_settings_commands(CommandRegistry& registry);
Status register_log_commands(CommandRegistry& registry);
Status register_data_commands(CommandRegistry& registry);

// Shared by the command files.
// The suffix of a copy's name: " (コピー)" for exactly "ja", else " (Copy)".
std::string_view copy_suffix(std::string_view lang);

}  // namespace velistra::commands
