/*
 * Translates between key identities and Windows virtual-key codes in both directions from one
 * constant table, searched from the top on each call. Synthesis goes from an identity to the first
 * row that names it; a hook report goes from a code and its extended flag to an identity, first by
 * an exact match and then by the code alone. The order of the rows therefore carries meaning: a
 * row moved or inserted can change what is sent or what is recognised. Nothing here is mutable, so
 * calls need no lock and no set-up.
 */
#include "platform/win32/keys.h"

namespace velistra::platform::win32 {

namespace {

using K = HookKey;

// One pairing of an identity with a code. Neither is unique alone: Return and KpReturn share
// VK_RETURN and differ in the extended flag, while Kp0 has one row for VK_NUMPAD0 and another for
// VK_INSERT. The pair of code and flag must stay unique, or key_for could not reach the later row.
struct Entry {
  K key;
  WORD vk;
  bool extended;
};

// The first entry of a key is the one synthesised; later ones are what the
// hook may report for it as well (generic modifiers, keypad keys without
// Num Lock).
constexpr Entry kTable[] = {
    {K::Alt, VK_LMENU, false},
    {K::AltGr, VK_RMENU, true},
    {K::Backspace, VK_BACK, false},
    {K::CapsLock, VK_CAPITAL, false},
    {K::ControlLeft, VK_LCONTROL, false},
    {K::ControlRight, VK_RCONTROL, true},
    {K::Delete, VK_DELETE, true},
    {K::DownArrow, VK_DOWN, true},
    {K::End, VK_END, true},
    {K::Escape, VK_ESCAPE, false},
    {K::F1, VK_F1, false},
    {K::F2, VK_F2, false},
    {K::F3, VK_F3, false},
    {K::F4, VK_F4, false},
    {K::F5, VK_F5, false},
    {K::F6, VK_F6, false},
    {K::F7, VK_F7, false},
    {K::F8, VK_F8, false},
    {K::F9, VK_F9, false},
    {K::F10, VK_F10, false},
    {K::F11, VK_F11, false},
    {K::F12, VK_F12, false},
    {K::Home, VK_HOME, true},
    {K::LeftArrow, VK_LEFT, true},
    {K::MetaLeft, VK_LWIN, true},
    {K::MetaRight, VK_RWIN, true},
    {K::PageDown, VK_NEXT, true},
    {K::PageUp, VK_PRIOR, true},
    {K::Return, VK_RETURN, false},
    {K::RightArrow, VK_RIGHT, true},
    {K::ShiftLeft, VK_LSHIFT, false},
    {K::ShiftRight, VK_RSHIFT, false},
    {K::Space, VK_SPACE, false},
    {K::Tab, VK_TAB, false},
    {K::UpArrow, VK_UP, true},
    {K::PrintScreen, VK_SNAPSHOT, true},
    {K::ScrollLock, VK_SCROLL, false},
    {K::Pause, VK_PAUSE, false},
    {K::Num0, '0', false},
    {K::Num1, '1', false},
    {K::Num2, '2', false},
    {K::Num3, '3', false},
    {K::Num4, '4', false},
    {K::Num5, '5', false},
    {K::Num6, '6', false},
    {K::Num7, '7', false},
    {K::Num8, '8', false},
    {K::Num9, '9', false},
    {K::KeyA, 'A', false},
    {K::KeyB, 'B', false},
    {K::KeyC, 'C', false},
    {K::KeyD, 'D', false},
    {K::KeyE, 'E', false},
    {K::KeyF, 'F', false},
    {K::KeyG, 'G', false},
    {K::KeyH, 'H', false},
    {K::KeyI, 'I', false},
    {K::KeyJ, 'J', false},
    {K::KeyK, 'K', false},
    {K::KeyL, 'L', false},
    {K::KeyM, 'M', false},
    {K::KeyN, 'N', false},
    {K::KeyO, 'O', false},
    {K::KeyP, 'P', false},
    {K::KeyQ, 'Q', false},
    {K::KeyR, 'R', false},
    {K::KeyS, 'S', false},
    {K::KeyT, 'T', false},
    {K::KeyU, 'U', false},
    {K::KeyV, 'V', false},
    {K::KeyW, 'W', false},
    {K::KeyX, 'X', false},
    {K::KeyY, 'Y', false},
    {K::KeyZ, 'Z', false},
    {K::Insert, VK_INSERT, true},
    {K::NumLock, VK_NUMLOCK, true},
    {K::BackQuote, VK_OEM_3, false},
    {K::Minus, VK_OEM_MINUS, false},
    {K::Equal, VK_OEM_PLUS, false},
    {K::LeftBracket, VK_OEM_4, false},
    {K::RightBracket, VK_OEM_6, false},
    {K::SemiColon, VK_OEM_1, false},
    {K::Quote, VK_OEM_7, false},
    {K::BackSlash, VK_OEM_5, false},
    {K::IntlBackslash, VK_OEM_102, false},
    {K::Comma, VK_OEM_COMMA, false},
    {K::Dot, VK_OEM_PERIOD, false},
    {K::Slash, VK_OEM_2, false},
    {K::KpReturn, VK_RETURN, true},
    {K::KpMinus, VK_SUBTRACT, false},
    {K::KpPlus, VK_ADD, false},
    {K::KpMultiply, VK_MULTIPLY, false},
    {K::KpDivide, VK_DIVIDE, true},
    {K::Kp0, VK_NUMPAD0, false},
    {K::Kp1, VK_NUMPAD1, false},
    {K::Kp2, VK_NUMPAD2, false},
    {K::Kp3, VK_NUMPAD3, false},
    {K::Kp4, VK_NUMPAD4, false},
    {K::Kp5, VK_NUMPAD5, false},
    {K::Kp6, VK_NUMPAD6, false},
    {K::Kp7, VK_NUMPAD7, false},
    {K::Kp8, VK_NUMPAD8, false},
    {K::Kp9, VK_NUMPAD9, false},
    {K::KpDelete, VK_DECIMAL, false},
    // Reported only.
    {K::ShiftLeft, VK_SHIFT, false},
    {K::ControlLeft, VK_CONTROL, false},
    {K::ControlRight, VK_CONTROL, true},
    {K::Alt, VK_MENU, false},
    {K::AltGr, VK_MENU, true},
    {K::Kp0, VK_INSERT, false},
    {K::Kp1, VK_END, false},
    {K::Kp2, VK_DOWN, false},
    {K::Kp3, VK_NEXT, false},
    {K::Kp4, VK_LEFT, false},
    {K::Kp5, VK_CLEAR, false},
    {K::Kp6, VK_RIGHT, false},
    {K::Kp7, VK_HOME, false},
    {K::Kp8, VK_UP, false},
    {K::Kp9, VK_PRIOR, false},
    {K::KpDelete, VK_DELETE, false},
};

}  // namespace

// Takes the first row for the key, so ShiftLeft gives VK_LSHIFT and not the generic VK_SHIFT of
// the rows at the end. HookKey::Unknown has no row and yields nullopt.
std::optional<VirtualKey> virtual_key_for(HookKey key) {
  for (const Entry& e : kTable)
    if (e.key == key) return VirtualKey{e.vk, e.extended};
  return std::nullopt;
}

// Needs two passes because the flag decides between keys that share a code: VK_INSERT with the
// flag is Insert, without it Kp0. In a single pass that ignored the flag, the keypad's Enter
// (VK_RETURN, extended) would come out as Return, whose row is earlier.
HookKey key_for(DWORD vk, bool extended) {
  for (const Entry& e : kTable)
    if (e.vk == vk && e.extended == extended) return e.key;
  // A keyboard that flags a key otherwise than the table (Num Lock, say).
  for (const Entry& e : kTable)
    if (e.vk == vk) return e.key;
  // Reached only when no row has the code at all. A known code with an unexpected flag was settled
  // above: VK_RSHIFT reported as extended still gives ShiftRight.
  return HookKey::Unknown;
}

}  // namespace velistra::platform::win32
