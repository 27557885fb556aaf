#pragma once
// Conversion between hook key identities and Windows virtual-key codes, the
// codes that macros and hotkey settings store.
#include <cstdint>
#include <optional>

#include "platform/hook_key.h"

namespace velistra::engine {

// 0 means "no code": it never matches a hotkey and plays back as nothing.
std::uint32_t key_to_vk(platform::HookKey key);
std::optional<platform::HookKey> vk_to_key(std::uint32_t code);

}  // namespace velistra::engine
