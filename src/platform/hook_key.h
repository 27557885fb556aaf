#pragma once
// Key and button identities of the global input hook and of input synthesis,
// and the raw hook event. Stored macros use Windows virtual-key codes;
// engine/keymap converts.
#include <cstdint>

namespace velistra::platform {

enum class HookKey : std::uint8_t {
  // Keys with a virtual-key code.
  Alt,
  AltGr,
  Backspace,
  CapsLock,
  ControlLeft,
  ControlRight,
  Delete,
  DownArrow,
  End,
  Escape,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  LeftArrow,
  MetaLeft,
  MetaRight,
  PageDown,
  PageUp,
  Return,
  RightArrow,
  ShiftLeft,
  ShiftRight,
  Space,
  Tab,
  UpArrow,
  PrintScreen,
  ScrollLock,
  Pause,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
  Insert,
  // Named keys that map to code 0.
  NumLock,
  BackQuote,
  Minus,
  Equal,
  LeftBracket,
  RightBracket,
  SemiColon,
  Quote,
  BackSlash,
  IntlBackslash,
  Comma,
  Dot,
  Slash,
  // Keys the table has no entry for (also code 0).
  KpReturn,
  KpMinus,
  KpPlus,
  KpMultiply,
  KpDivide,
  Kp0,
  Kp1,
  Kp2,
  Kp3,
  Kp4,
  Kp5,
  Kp6,
  Kp7,
  Kp8,
  Kp9,
  KpDelete,
  Function,
  Unknown,
};

struct HookButton {
  enum Kind : std::uint8_t { Left, Right, Middle, Other };
  Kind kind = Left;
  std::uint8_t number = 0;  // the button's number when kind is Other
  friend bool operator==(const HookButton&, const HookButton&) = default;
};

// One raw input as the hook reports it. Only the fields of `type` are meaningful.
struct HookEvent {
  enum class Type : std::uint8_t {
    KeyPressed,
    KeyReleased,
    ButtonPressed,
    ButtonReleased,
    PointerMoved,
    WheelScrolled
  };
  Type type = Type::KeyPressed;
  HookKey key = HookKey::Unknown;
  HookButton button{};
  double x = 0, y = 0;                    // PointerMoved: screen coordinates
  std::int64_t delta_x = 0, delta_y = 0;  // WheelScrolled: notches
  bool injected = false;                  // synthesised by this program
};

}  // namespace velistra::platform
