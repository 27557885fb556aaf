#include <gtest/gtest.h>

#include "engine/keymap.h"

namespace velistra::engine {
using platform::HookKey;

TEST(Keymap, PairedKeysRoundTrip) {
  for (auto key : {HookKey::ShiftLeft, HookKey::ShiftRight, HookKey::ControlLeft,
                   HookKey::ControlRight, HookKey::KeyA, HookKey::Num7, HookKey::F12}) {
    EXPECT_EQ(vk_to_key(key_to_vk(key)), key);
  }
}

TEST(Keymap, SharedCodes) {
  EXPECT_EQ(key_to_vk(HookKey::Alt), 18u);
  EXPECT_EQ(key_to_vk(HookKey::AltGr), 18u);
  EXPECT_EQ(vk_to_key(18), HookKey::Alt);
  EXPECT_EQ(key_to_vk(HookKey::MetaLeft), 91u);
  EXPECT_EQ(key_to_vk(HookKey::MetaRight), 91u);
  EXPECT_EQ(vk_to_key(16), HookKey::ShiftLeft);
  EXPECT_EQ(vk_to_key(17), HookKey::ControlLeft);
}

TEST(Keymap, CodesWithoutKey) {
  for (std::uint32_t code : {7u, 124u, 0u, 4294967295u}) EXPECT_FALSE(vk_to_key(code)) << code;
  for (auto key : {HookKey::NumLock, HookKey::Comma, HookKey::Kp5, HookKey::Unknown})
    EXPECT_EQ(key_to_vk(key), 0u);
}

}  // namespace velistra::engine
