#pragma once
// A recorded macro as script text, so that a recording can be edited as a
// script.
#include <cstdint>
#include <string>

#include "storage/schema/macro.h"

namespace velistra::script {

// "# {name} から変換", an empty line, then per event a WAIT line for a
// non-zero delay and the event's own line; joined by LF, none at the end.
// A macro recorded relative to a window gets its origin added to the
// positions, so that the script replays where the recording happened.
std::string convert_macro_to_script(const storage::MacroData& macro);

// The script's key name for a virtual-key code; "VK_0x.." for unnamed codes.
std::string vk_to_key_name(std::uint32_t vk);

}  // namespace velistra::script
