/*
 * Translates between HookKey identities, X keysyms and Unicode characters. One constant table
 * serves both directions by linear search: keysym_for looks for the identity and key_for for the
 * keysym, so row order matters only where an identity appears twice. Characters bypass the table,
 * and keysym_for_char works out their keysym from the code point. Nothing here touches a display
 * or keeps state, so no lock or order of calls is needed.
 */
#include "platform/x11/keys.h"

#include "platform/x11/x11_common.h"
#include <X11/keysym.h>

#include <utility>

namespace velistra::platform::x11 {

namespace {

using K = HookKey;

// Where two keysyms share one identity (keypad keys with and without Num
// Lock), the first is the one synthesised.
constexpr std::pair<K, KeySym> kTable[] = {
    {K::Alt, XK_Alt_L},
    {K::AltGr, XK_ISO_Level3_Shift},
    {K::AltGr, XK_Alt_R},
    {K::Backspace, XK_BackSpace},
    {K::CapsLock, XK_Caps_Lock},
    {K::ControlLeft, XK_Control_L},
    {K::ControlRight, XK_Control_R},
    {K::Delete, XK_Delete},
    {K::DownArrow, XK_Down},
    {K::End, XK_End},
    {K::Escape, XK_Escape},
    {K::F1, XK_F1},
    {K::F2, XK_F2},
    {K::F3, XK_F3},
    {K::F4, XK_F4},
    {K::F5, XK_F5},
    {K::F6, XK_F6},
    {K::F7, XK_F7},
    {K::F8, XK_F8},
    {K::F9, XK_F9},
    {K::F10, XK_F10},
    {K::F11, XK_F11},
    {K::F12, XK_F12},
    {K::Home, XK_Home},
    {K::LeftArrow, XK_Left},
    {K::MetaLeft, XK_Super_L},
    {K::MetaRight, XK_Super_R},
    {K::PageDown, XK_Next},
    {K::PageUp, XK_Prior},
    {K::Return, XK_Return},
    {K::RightArrow, XK_Right},
    {K::ShiftLeft, XK_Shift_L},
    {K::ShiftRight, XK_Shift_R},
    {K::Space, XK_space},
    {K::Tab, XK_Tab},
    {K::Tab, XK_ISO_Left_Tab},
    {K::UpArrow, XK_Up},
    {K::PrintScreen, XK_Print},
    {K::ScrollLock, XK_Scroll_Lock},
    {K::Pause, XK_Pause},
    {K::Num0, XK_0},
    {K::Num1, XK_1},
    {K::Num2, XK_2},
    {K::Num3, XK_3},
    {K::Num4, XK_4},
    {K::Num5, XK_5},
    {K::Num6, XK_6},
    {K::Num7, XK_7},
    {K::Num8, XK_8},
    {K::Num9, XK_9},
    {K::KeyA, XK_a},
    {K::KeyB, XK_b},
    {K::KeyC, XK_c},
    {K::KeyD, XK_d},
    {K::KeyE, XK_e},
    {K::KeyF, XK_f},
    {K::KeyG, XK_g},
    {K::KeyH, XK_h},
    {K::KeyI, XK_i},
    {K::KeyJ, XK_j},
    {K::KeyK, XK_k},
    {K::KeyL, XK_l},
    {K::KeyM, XK_m},
    {K::KeyN, XK_n},
    {K::KeyO, XK_o},
    {K::KeyP, XK_p},
    {K::KeyQ, XK_q},
    {K::KeyR, XK_r},
    {K::KeyS, XK_s},
    {K::KeyT, XK_t},
    {K::KeyU, XK_u},
    {K::KeyV, XK_v},
    {K::KeyW, XK_w},
    {K::KeyX, XK_x},
    {K::KeyY, XK_y},
    {K::KeyZ, XK_z},
    {K::Insert, XK_Insert},
    {K::NumLock, XK_Num_Lock},
    {K::BackQuote, XK_grave},
    {K::Minus, XK_minus},
    {K::Equal, XK_equal},
    {K::LeftBracket, XK_bracketleft},
    {K::RightBracket, XK_bracketright},
    {K::SemiColon, XK_semicolon},
    {K::Quote, XK_apostrophe},
    {K::BackSlash, XK_backslash},
    {K::IntlBackslash, XK_less},
    {K::Comma, XK_comma},
    {K::Dot, XK_period},
    {K::Slash, XK_slash},
    {K::KpReturn, XK_KP_Enter},
    {K::KpMinus, XK_KP_Subtract},
    {K::KpPlus, XK_KP_Add},
    {K::KpMultiply, XK_KP_Multiply},
    {K::KpDivide, XK_KP_Divide},
    {K::Kp0, XK_KP_0},
    {K::Kp0, XK_KP_Insert},
    {K::Kp1, XK_KP_1},
    {K::Kp1, XK_KP_End},
    {K::Kp2, XK_KP_2},
    {K::Kp2, XK_KP_Down},
    {K::Kp3, XK_KP_3},
    {K::Kp3, XK_KP_Next},
    {K::Kp4, XK_KP_4},
    {K::Kp4, XK_KP_Left},
    {K::Kp5, XK_KP_5},
    {K::Kp5, XK_KP_Begin},
    {K::Kp6, XK_KP_6},
    {K::Kp6, XK_KP_Right},
    {K::Kp7, XK_KP_7},
    {K::Kp7, XK_KP_Home},
    {K::Kp8, XK_KP_8},
    {K::Kp8, XK_KP_Up},
    {K::Kp9, XK_KP_9},
    {K::Kp9, XK_KP_Prior},
    {K::KpDelete, XK_KP_Decimal},
    {K::KpDelete, XK_KP_Delete},
};

}  // namespace

// The first matching row wins, so a later row for the same identity serves only key_for: AltGr
// gives XK_ISO_Level3_Shift here, while XK_Alt_R still reads back as AltGr. Swapping two such rows
// changes which key is synthesised.
KeySym keysym_for(HookKey key) {
  for (auto& [k, s] : kTable)
    if (k == key) return s;
  return NoSymbol;
}

HookKey key_for(KeySym sym) {
  // The table lists letters in lowercase only, so uppercase ones are folded first: XK_Q (0x51)
  // plus 0x20 is XK_q (0x71). Without this they would come back as Unknown.
  if (sym >= XK_A && sym <= XK_Z) sym += XK_a - XK_A;  // a Caps-locked level
  for (auto& [k, s] : kTable)
    if (s == sym) return k;
  return HookKey::Unknown;
}

KeySym keysym_for_char(char32_t c) {
  // These control characters have keys of their own and are caught first; otherwise they would
  // fall through to the Unicode form at the end.
  switch (c) {
    case U'\n':
    case U'\r': return XK_Return;
    case U'\t': return XK_Tab;
    case U'\b': return XK_BackSpace;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  // Printable Latin-1 keysyms equal their code points, so U+00E9 is simply 0xE9.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return KeySym(c);
  // The rest take X's Unicode form, the code point with bit 24 set: U+20AC becomes 0x010020AC.
  return KeySym(0x01000000 | c);
}

}  // namespace velistra::platform::x11
