/*
 * Checks the parser that turns a key's written name into a HookKey, and the engine table that
 * turns that HookKey into a virtual-key code. The first test builds one table of names and sends
 * each row through both steps, so a change in either the parser or the keymap shows up there. The
 * other two tests call the parser alone, for letter case beyond ASCII and for near-misses that
 * must give no key.
 */
#include "script/parser/key_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/keymap.h"

namespace velistra::script {
namespace {

using platform::HookKey;

// Counts on the enumerators standing in unbroken order: nth(HookKey::KeyA, 2) has to be the key
// for C. A value inserted into such a run would shift the expected keys after it.
HookKey nth(HookKey first, unsigned n) { return static_cast<HookKey>(static_cast<unsigned>(first) + n); }

TEST(KeyNames, EveryNameAndItsCode) {
  struct Row {
    std::string name;
    HookKey key;
    std::uint32_t vk;
  };
  std::vector<Row> rows = {
      {"BS", HookKey::Backspace, 0x08},
      {"BACKSPACE", HookKey::Backspace, 0x08},
      {"TAB", HookKey::Tab, 0x09},
      {"ENTER", HookKey::Return, 0x0D},
      {"RETURN", HookKey::Return, 0x0D},
      {"ALT", HookKey::Alt, 0x12},
      {"LALT", HookKey::Alt, 0x12},
      {"PAUSE", HookKey::Pause, 0x13},
      {"CAPS", HookKey::CapsLock, 0x14},
      {"CAPSLOCK", HookKey::CapsLock, 0x14},
      {"ESC", HookKey::Escape, 0x1B},
      {"ESCAPE", HookKey::Escape, 0x1B},
      {"SPC", HookKey::Space, 0x20},
      {"SPACE", HookKey::Space, 0x20},
      {"PGUP", HookKey::PageUp, 0x21},
      {"PAGEUP", HookKey::PageUp, 0x21},
      {"PAGE_UP", HookKey::PageUp, 0x21},
      {"PGDN", HookKey::PageDown, 0x22},
      {"PAGEDOWN", HookKey::PageDown, 0x22},
      {"PAGE_DOWN", HookKey::PageDown, 0x22},
      {"END", HookKey::End, 0x23},
      {"HOME", HookKey::Home, 0x24},
      {"LEFT", HookKey::LeftArrow, 0x25},
      {"UP", HookKey::UpArrow, 0x26},
      {"RIGHT", HookKey::RightArrow, 0x27},
      {"DOWN", HookKey::DownArrow, 0x28},
      {"PRTSCR", HookKey::PrintScreen, 0x2C},
      {"PRINTSCREEN", HookKey::PrintScreen, 0x2C},
      {"INS", HookKey::Insert, 0x2D},
      {"INSERT", HookKey::Insert, 0x2D},
      {"DEL", HookKey::Delete, 0x2E},
      {"DELETE", HookKey::Delete, 0x2E},
      {"WIN", HookKey::MetaLeft, 0x5B},
      {"META", HookKey::MetaLeft, 0x5B},
      {"SUPER", HookKey::MetaLeft, 0x5B},
      {"SCROLLLOCK", HookKey::ScrollLock, 0x91},
      {"SHIFT", HookKey::ShiftLeft, 0xA0},
      {"LSHIFT", HookKey::ShiftLeft, 0xA0},
      {"RSHIFT", HookKey::ShiftRight, 0xA1},
      {"CTRL", HookKey::ControlLeft, 0xA2},
      {"CONTROL", HookKey::ControlLeft, 0xA2},
      {"LCTRL", HookKey::ControlLeft, 0xA2},
      {"RCTRL", HookKey::ControlRight, 0xA3},
  };
  // "7" and "NUM7" are two spellings of one key, Num0 + 7 with code 0x37, which is the digit row
  // and not the keypad.
  for (unsigned d = 0; d < 10; ++d) {
    rows.push_back({std::to_string(d), nth(HookKey::Num0, d), 0x30 + d});
    rows.push_back({"NUM" + std::to_string(d), nth(HookKey::Num0, d), 0x30 + d});
  }
  for (unsigned l = 0; l < 26; ++l)
    rows.push_back({std::string(1, static_cast<char>('A' + l)), nth(HookKey::KeyA, l), 0x41 + l});
  // The name counts from 1 and the offset from 0: f = 11 gives "F12" and 0x7B.
  for (unsigned f = 0; f < 12; ++f) rows.push_back({"F" + std::to_string(f + 1), nth(HookKey::F1, f), 0x70 + f});
  // 43 listed rows, 20 for digits, 26 letters and 12 function keys. A name added to the table
  // needs this total raised too.
  ASSERT_EQ(rows.size(), 101u);

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string lower = row.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& spelling : {row.name, lower}) {
      const auto key = parse_key_name(spelling);
      // Fatal because the next lines dereference the key; the rows after a failing one are then
      // not run.
      ASSERT_TRUE(key.has_value()) << spelling;
      EXPECT_EQ(*key, row.key);
      EXPECT_EQ(engine::key_to_vk(*key), row.vk);
    }
  }
}

TEST(KeyNames, MixedCaseAndUnicodeCasing) {
  EXPECT_EQ(parse_key_name("Ctrl"), HookKey::ControlLeft);
  EXPECT_EQ(parse_key_name("rCtRl"), HookKey::ControlRight);
  EXPECT_EQ(parse_key_name("PageUp"), HookKey::PageUp);
  // Casing byte by byte in ASCII would leave these two bytes as they are, so this holds only if
  // the parser upper-cases whole code points.
  EXPECT_EQ(parse_key_name("\xC4\xB1"), HookKey::KeyI);  // dotless i upper-cases to I
  EXPECT_FALSE(parse_key_name("\xC3\x9F"));              // sharp s becomes SS, not a name
}

TEST(KeyNames, NotNames) {
  // Nothing is trimmed or split, and numbers take no leading zero. The last literal is in two
  // parts because a 9 straight after \x80 would be read as part of the hex escape.
  for (const char* name : {"", "F0", "F13", "F01", "PAGE UP", " F9", "F9 ", "CTRL+C", "NUM10", "RALT", "RWIN",
                           "NUMLOCK", "KP1", "COMMA", ".", "-", "AA", "\xEF\xBC\xA1" /* fullwidth A */,
                           "F\xE3\x80\x80"
                           "9"}) {
    EXPECT_FALSE(parse_key_name(name)) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace velistra::script
