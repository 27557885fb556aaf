#include "engine/keymap.h"

#include <gtest/gtest.h>

#include <utility>

namespace velistra::engine {
using platform::HookKey;

namespace {

HookKey nth(HookKey first, unsigned n) { return static_cast<HookKey>(static_cast<unsigned>(first) + n); }

// Every identity with a code, as the stored macros and hotkeys expect it.
std::vector<std::pair<HookKey, std::uint32_t>> coded_keys() {
  using enum HookKey;
  std::vector<std::pair<HookKey, std::uint32_t>> t = {
      {Alt, 0x12},          {AltGr, 0x12},     {Backspace, 0x08},  {CapsLock, 0x14},    {ControlLeft, 0xA2},
      {ControlRight, 0xA3}, {Delete, 0x2E},    {DownArrow, 0x28},  {End, 0x23},         {Escape, 0x1B},
      {Home, 0x24},         {LeftArrow, 0x25}, {MetaLeft, 0x5B},   {MetaRight, 0x5B},   {PageDown, 0x22},
      {PageUp, 0x21},       {Return, 0x0D},    {RightArrow, 0x27}, {ShiftLeft, 0xA0},   {ShiftRight, 0xA1},
      {Space, 0x20},        {Tab, 0x09},       {UpArrow, 0x26},    {PrintScreen, 0x2C}, {ScrollLock, 0x91},
      {Pause, 0x13},        {Insert, 0x2D},
  };
  for (unsigned k = 0; k < 12; ++k) t.emplace_back(nth(F1, k), 0x70 + k);
  for (unsigned k = 0; k < 10; ++k) t.emplace_back(nth(Num0, k), 0x30 + k);
  for (unsigned k = 0; k < 26; ++k) t.emplace_back(nth(KeyA, k), 0x41 + k);
  return t;
}

}  // namespace

TEST(Keymap, EveryCodedKey) {
  const auto table = coded_keys();
  ASSERT_EQ(table.size(), 75u);
  for (const auto& [key, code] : table) {
    EXPECT_EQ(key_to_vk(key), code) << static_cast<int>(key);
    // Recorded keys play back as themselves; only the second key of a shared
    // code (AltGr, right Windows) comes back as the first.
    const HookKey back = key == HookKey::AltGr ? HookKey::Alt : key == HookKey::MetaRight ? HookKey::MetaLeft : key;
    EXPECT_EQ(vk_to_key(code), back) << static_cast<int>(key);
  }
  // Every other identity has no code.
  for (unsigned k = 0; k <= static_cast<unsigned>(HookKey::Unknown); ++k) {
    const auto key = static_cast<HookKey>(k);
    bool coded = false;
    for (const auto& row : table) coded = coded || row.first == key;
    if (!coded) {
      EXPECT_EQ(key_to_vk(key), 0u) << k;
    }
  }
}

TEST(Keymap, EveryCodeWithAKeyMapsBack) {
  // Each code that names a key gives that key's own code again, except the
  // generic Shift and Ctrl codes, which give the left key.
  unsigned named = 0;
  for (std::uint32_t code = 0; code < 0x200; ++code) {
    const auto key = vk_to_key(code);
    if (!key) continue;
    ++named;
    const std::uint32_t expected = code == 0x10 ? 0xA0 : code == 0x11 ? 0xA2 : code;
    EXPECT_EQ(key_to_vk(*key), expected) << code;
  }
  EXPECT_EQ(named, 75u);  // the 73 distinct codes of the keys plus the generic 16 and 17
  EXPECT_EQ(vk_to_key(16), HookKey::ShiftLeft);
  EXPECT_EQ(vk_to_key(17), HookKey::ControlLeft);
  for (std::uint32_t code : {7u, 124u, 0u, 4294967295u, 0x5Cu, 0x90u}) EXPECT_FALSE(vk_to_key(code)) << code;
}

}  // namespace velistra::engine
