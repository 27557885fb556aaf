/*
 * Resolves the key names of scripts and hotkey settings to hook keys through one hash table. The
 * table is built on the first lookup from a list of aliases plus generated digit, letter and
 * function-key names, and is only read afterwards. Its names are all upper-case, and the lookup
 * upper-cases its input to match.
 */
#include "script/parser/key_names.h"

#include <string>
#include <unordered_map>

#include "script/parser/lexer.h"

namespace velistra::script {

using platform::HookKey;

namespace {

// Counts on from an enumerator, so Num0 to Num9, KeyA to KeyZ and F1 to F12 must each stay
// consecutive and in order in HookKey; a gap would map names to wrong keys.
HookKey nth(HookKey first, unsigned n) { return static_cast<HookKey>(static_cast<unsigned>(first) + n); }

// Several names may share a key, and SHIFT, CTRL and WIN without a side mean the left one. The
// names that vk_to_key_name writes are among these, so removing one would make converted macros
// fail to parse.
std::unordered_map<std::string, HookKey> build_table() {
  using enum HookKey;
  std::unordered_map<std::string, HookKey> t = {
      {"BS", Backspace},
      {"BACKSPACE", Backspace},
      {"TAB", Tab},
      {"ENTER", Return},
      {"RETURN", Return},
      {"ALT", Alt},
      {"LALT", Alt},
      {"PAUSE", Pause},
      {"CAPS", CapsLock},
      {"CAPSLOCK", CapsLock},
      {"ESC", Escape},
      {"ESCAPE", Escape},
      {"SPC", Space},
      {"SPACE", Space},
      {"PGUP", PageUp},
      {"PAGEUP", PageUp},
      {"PAGE_UP", PageUp},
      {"PGDN", PageDown},
      {"PAGEDOWN", PageDown},
      {"PAGE_DOWN", PageDown},
      {"END", End},
      {"HOME", Home},
      {"LEFT", LeftArrow},
      {"UP", UpArrow},
      {"RIGHT", RightArrow},
      {"DOWN", DownArrow},
      {"PRTSCR", PrintScreen},
      {"PRINTSCREEN", PrintScreen},
      {"INS", Insert},
      {"INSERT", Insert},
      {"DEL", Delete},
      {"DELETE", Delete},
      {"WIN", MetaLeft},
      {"META", MetaLeft},
      {"SUPER", MetaLeft},
      {"SCROLLLOCK", ScrollLock},
      {"SHIFT", ShiftLeft},
      {"LSHIFT", ShiftLeft},
      {"RSHIFT", ShiftRight},
      {"CTRL", ControlLeft},
      {"CONTROL", ControlLeft},
      {"LCTRL", ControlLeft},
      {"RCTRL", ControlRight},
  };
  for (unsigned d = 0; d < 10; ++d) {
    // The NUMn names are the digit keys of the main keyboard, not the keypad.
    t.emplace(std::string(1, static_cast<char>('0' + d)), nth(Num0, d));
    // Each digit gets two names: "7" and "NUM7" are the same key.
    t.emplace("NUM" + std::to_string(d), nth(Num0, d));
  }
  for (unsigned l = 0; l < 26; ++l) t.emplace(std::string(1, static_cast<char>('A' + l)), nth(KeyA, l));
  // The offset starts at 0 but the names at 1, so f = 0 pairs "F1" with the first key and f = 11
  // pairs "F12" with the last.
  for (unsigned f = 0; f < 12; ++f) t.emplace("F" + std::to_string(f + 1), nth(F1, f));
  return t;
}

}  // namespace

// Case does not matter: "ctrl" is looked up as "CTRL". An empty name is in no row and gives
// nothing.
std::optional<HookKey> parse_key_name(std::string_view name) {
  static const auto table = build_table();
  const auto it = table.find(upper_case(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace velistra::script
