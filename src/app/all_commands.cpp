/*
 * Fills the registry by calling each subsystem's registration function in turn, the shell's first.
 * The first failure ends the sequence and its Status goes back to the caller; nothing here takes
 * out what earlier calls added.
 */
#include "app/all_commands.h"

#include "commands/data_commands.h"
#include "commands/image_commands.h"
#include "commands/log_commands.h"
#include "commands/macro_commands.h"
#include "commands/mini_player_commands.h"
#include "commands/schedule_commands.h"
#include "commands/script_commands.h"
#include "commands/settings_commands.h"
#include "app/shell_commands.h"

namespace velistra::app {

Status register_all_commands(commands::CommandRegistry& registry) {
  if (auto s = register_shell_commands(registry); !s) return s;
  // The command subsystems add their register_*_commands calls here.
  if (auto s = commands::register_macro_commands(registry); !s) return s;
  if (auto s = commands::register_script_commands(registry); !s) return s;
  if (auto s = commands::register_image_commands(registry); !s) return s;
  if (auto s = commands::register_schedule_commands(registry); !s) return s;
  if (auto s = commands::register_settings_commands(registry); !s) return s;
  if (auto s = commands::register_log_commands(registry); !s) return s;
  if (auto s = commands::register_data_commands(registry); !s) return s;
  if (auto s = commands::register_mini_player_commands(registry); !s) return s;
  // Reached only when every registration succeeded; a new subsystem's call has to go above this
  // line with the same early return, or its failure would be lost.
  return {};
}

}  // namespace velistra::app
