#pragma once
// Key identities <-> X keysyms.
#include "platform/x11/x11_common.h"

#include "platform/hook_key.h"

namespace velistra::platform::x11 {

// The keysym a key identity is synthesised with; NoSymbol when it has none.
KeySym keysym_for(HookKey key);
// The key identity of a keysym; HookKey::Unknown when it is none of ours.
HookKey key_for(KeySym sym);
// The keysym that types one Unicode character on a spare keycode.
KeySym keysym_for_char(char32_t c);

}  // namespace velistra::platform::x11
