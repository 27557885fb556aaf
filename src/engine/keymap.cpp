/*
 * Translates between hook keys and Windows virtual-key codes. Both directions treat digits,
 * letters and F1 to F12 as runs and list the other keys one by one. The two are not exact
 * inverses, because several keys share a code and some codes name no side, so a key can come back
 * as its left-hand or plain twin.
 */
#include "engine/keymap.h"

#include <array>

namespace velistra::engine {

using platform::HookKey;

std::uint32_t key_to_vk(HookKey key) {
  using enum HookKey;
  switch (key) {
    case Alt:
    // Both Alt keys share the sideless code, so AltGr comes back from `vk_to_key` as Alt.
    case AltGr: return 0x12;
    case Backspace: return 0x08;
    case CapsLock: return 0x14;
    case ControlLeft: return 0xA2;
    case ControlRight: return 0xA3;
    case Delete: return 0x2E;
    case DownArrow: return 0x28;
    case End: return 0x23;
    case Escape: return 0x1B;
    case Home: return 0x24;
    case LeftArrow: return 0x25;
    case MetaLeft:
    // The right Windows key is stored under the left one's code and comes back as `MetaLeft`.
    case MetaRight: return 0x5B;
    case PageDown: return 0x22;
    case PageUp: return 0x21;
    case Return: return 0x0D;
    case RightArrow: return 0x27;
    case ShiftLeft: return 0xA0;
    case ShiftRight: return 0xA1;
    case Space: return 0x20;
    case Tab: return 0x09;
    case UpArrow: return 0x26;
    case PrintScreen: return 0x2C;
    case ScrollLock: return 0x91;
    case Pause: return 0x13;
    case Insert: return 0x2D;
    default: break;
  }
  // The ranges below need the enumerators of each run to be consecutive and ascending. F5 is four
  // past F1, giving 0x70 + 4 = 0x74.
  const auto k = static_cast<unsigned>(key);
  if (k >= static_cast<unsigned>(F1) && k <= static_cast<unsigned>(F12)) return 0x70 + (k - static_cast<unsigned>(F1));
  if (k >= static_cast<unsigned>(Num0) && k <= static_cast<unsigned>(Num9))
    return 0x30 + (k - static_cast<unsigned>(Num0));
  if (k >= static_cast<unsigned>(KeyA) && k <= static_cast<unsigned>(KeyZ))
    return 0x41 + (k - static_cast<unsigned>(KeyA));
  return 0;
}

namespace {

// Relies on the same consecutive order; callers check the range first, so `n` stays within the
// run.
HookKey offset(HookKey first, unsigned n) { return static_cast<HookKey>(static_cast<unsigned>(first) + n); }

}  // namespace

std::optional<HookKey> vk_to_key(std::uint32_t code) {
  using enum HookKey;
  if (code >= 0x30 && code <= 0x39) return offset(Num0, code - 0x30);
  // 0x43 is 2 past 0x41 and becomes `KeyC`.
  if (code >= 0x41 && code <= 0x5A) return offset(KeyA, code - 0x41);
  if (code >= 0x70 && code <= 0x7B) return offset(F1, code - 0x70);
  switch (code) {
    case 0x08: return Backspace;
    case 0x09: return Tab;
    case 0x0D: return Return;
    // The sideless Shift and Control codes are read as the left keys, so 0x10 converted to a key
    // and back becomes 0xA0.
    case 0x10: return ShiftLeft;
    case 0x11: return ControlLeft;
    case 0x12: return Alt;
    case 0x1B: return Escape;
    case 0x20: return Space;
    case 0x21: return PageUp;
    case 0x22: return PageDown;
    case 0x23: return End;
    case 0x24: return Home;
    case 0x25: return LeftArrow;
    case 0x26: return UpArrow;
    case 0x27: return RightArrow;
    case 0x28: return DownArrow;
    case 0x2D: return Insert;
    case 0x2E: return Delete;
    case 0xA0: return ShiftLeft;
    case 0xA1: return ShiftRight;
    case 0xA2: return ControlLeft;
    case 0xA3: return ControlRight;
    // Codes the recorder produces but the fixed table leaves out; taken back so
    // that a recorded Caps Lock, Windows key, Print Screen, Scroll Lock or Pause
    // plays back as the key that was pressed.
    case 0x14: return CapsLock;
    case 0x5B: return MetaLeft;
    case 0x2C: return PrintScreen;
    case 0x91: return ScrollLock;
    case 0x13: return Pause;
    // Code 0, which `key_to_vk` gives for a key it does not know, ends here too.
    default: return std::nullopt;
  }
}

}  // namespace velistra::engine
