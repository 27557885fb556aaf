#pragma once
// Script library and script run commands. Their handlers are added by
// register_script_commands (commands/commands.h).
#include <cstddef>

namespace velistra::commands {

// Largest script content "update_script" stores, in bytes.
inline constexpr std::size_t kMaxScriptContentBytes = 512 * 1024;

}  // namespace velistra::commands
