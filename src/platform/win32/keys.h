#pragma once
// Key identities <-> Windows virtual-key codes. The low-level hook reports
// a virtual key and whether the key is an extended one; the extended flag
// tells the dedicated keys (Insert, Home, the arrows, Enter of the main
// block) from their keypad twins without Num Lock.
#include <optional>

#include "platform/hook_key.h"
#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

struct VirtualKey {
  WORD vk = 0;
  bool extended = false;
};

// How a key identity is synthesised; nullopt when it has no virtual key.
std::optional<VirtualKey> virtual_key_for(HookKey key);
// The key identity of a hook report; HookKey::Unknown when it is none of ours
// (VK_PACKET, the carrier of typed characters, among them).
HookKey key_for(DWORD vk, bool extended);

}  // namespace velistra::platform::win32
