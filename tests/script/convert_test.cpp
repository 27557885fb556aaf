// Macro-to-script conversion and the key names it writes.
#include <gtest/gtest.h>

#include "script/macro_to_script.h"
#include "engine/keymap.h"
#include "script/parser/parser.h"

namespace velistra::script {
namespace {

using storage::MacroData;
using storage::MacroEvent;
using storage::MouseButton;

// The fixed name turns up in the comment line that opens each converted script.
MacroData macro_of(std::vector<MacroEvent> events) {
  MacroData m;
  m.name = "録画 1";
  m.events = std::move(events);
  return m;
}

TEST(Convert, OneLinePerEventWithWaitsBeforeDelayedEvents) {
  struct Case {
    MacroEvent event;
    const char* lines;
  };
  // A delay of 0 writes no WAIT line, but a Wait event is written even for 0. A scroll becomes one
  // line: the vertical amount wins if it isn't 0, as in 4, 2 giving UP 2, and no movement at all
  // becomes LEFT 0. INT32_MIN has to be widened before its sign is dropped, as 2147483648 doesn't
  // fit into 32 signed bits.
  const Case cases[] = {
      {MacroEvent::KeyDown{120, 0x41}, "WAIT 120\nKEY_DOWN A"},
      {MacroEvent::KeyDown{0, 0x41}, "KEY_DOWN A"},
      {MacroEvent::KeyUp{5, 0x10}, "WAIT 5\nKEY_UP SHIFT"},
      {MacroEvent::MouseMove{0, -5, 40000}, "MOUSE_MOVE -5 40000"},
      {MacroEvent::MouseDown{0, MouseButton::Right}, "MOUSE_DOWN right"},
      {MacroEvent::MouseUp{7, MouseButton::Middle}, "WAIT 7\nMOUSE_UP middle"},
      {MacroEvent::Scroll{0, 1, 2, 0, -3}, "SCROLL DOWN 3"},
      {MacroEvent::Scroll{0, 1, 2, 4, 2}, "SCROLL UP 2"},
      {MacroEvent::Scroll{0, 1, 2, 4, 0}, "SCROLL RIGHT 4"},
      {MacroEvent::Scroll{0, 1, 2, 0, 0}, "SCROLL LEFT 0"},
      {MacroEvent::Scroll{0, 0, 0, 0, INT32_MIN}, "SCROLL DOWN 2147483648"},
      {MacroEvent::Wait{0}, "WAIT 0"},
      {MacroEvent::Wait{250}, "WAIT 250"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_macro_to_script(macro_of({c.event})), std::string("# 録画 1 から変換\n\n") + c.lines);
  // Without events the blank line after the header is left out too.
  EXPECT_EQ(convert_macro_to_script(macro_of({})), "# 録画 1 から変換\n");
}

TEST(Convert, WindowRelativePositionsGetTheirOriginAdded) {
  MacroData m = macro_of({MacroEvent::MouseMove{0, 10, 20}, MacroEvent::Scroll{0, 1, 1, 0, 1}});
  // The origin is added to the recorded position: 100 + 10 and 50 + 20 give 110 70. The scroll's
  // own position isn't written.
  m.coord_origin = std::pair{100, 50};
  EXPECT_EQ(convert_macro_to_script(m), "# 録画 1 から変換\n\nMOUSE_MOVE 110 70\nSCROLL UP 1");
}

TEST(Convert, AConvertedMacroParsesBack) {
  const MacroData m =
      macro_of({MacroEvent::KeyDown{0, 0x11}, MacroEvent::KeyDown{30, 0x43}, MacroEvent::KeyUp{10, 0x43},
                MacroEvent::KeyUp{0, 0x11}, MacroEvent::MouseMove{100, 300, 400},
                MacroEvent::MouseDown{0, MouseButton::Left}, MacroEvent::MouseUp{80, MouseButton::Left},
                MacroEvent::Scroll{0, 0, 0, 0, -2}, MacroEvent::Scroll{0, 0, 0, 0, 0}, MacroEvent::Wait{500}});
  auto parsed = parse_script(convert_macro_to_script(m));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().front().message;
  // Ten events, four of them with a delay that adds a WAIT line; the header and the blank line
  // yield no commands.
  EXPECT_EQ(parsed->size(), 14u);
  EXPECT_EQ(parsed->front(), ScriptCommand(ScriptCommand::KeyDown{platform::HookKey::ControlLeft}));
  EXPECT_EQ((*parsed)[11], ScriptCommand(ScriptCommand::Scroll{0, -2}));
  EXPECT_EQ((*parsed)[12], ScriptCommand(ScriptCommand::Scroll{0, 0}));

  auto unnamed = parse_script(convert_macro_to_script(macro_of({MacroEvent::KeyDown{0, 0xBA}})));
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_EQ(unnamed.error().front().line, 3u);
}

TEST(VkToKeyName, NamesAndHexFallback) {
  struct Case {
    std::uint32_t vk;
    const char* name;
  };
  // Codes without a name are written in upper-case hex with at least two digits: 5 becomes 0x05,
  // while 0x100 keeps its three. The named function keys end at F12, so 0x7C falls back to hex.
  const Case cases[] = {
      {0x30, "0"},         {0x39, "9"},       {0x41, "A"},         {0x5A, "Z"},       {0x70, "F1"},    {0x7B, "F12"},
      {0x08, "BACKSPACE"}, {0x09, "TAB"},     {0x0D, "ENTER"},     {0x10, "SHIFT"},   {0x11, "CTRL"},  {0x12, "ALT"},
      {0x14, "CAPSLOCK"},  {0x1B, "ESC"},     {0x20, "SPACE"},     {0x21, "PGUP"},    {0x22, "PGDN"},  {0x23, "END"},
      {0x24, "HOME"},      {0x25, "LEFT"},    {0x26, "UP"},        {0x27, "RIGHT"},   {0x28, "DOWN"},  {0x2D, "INSERT"},
      {0x2E, "DELETE"},    {0x5B, "WIN"},     {0xA0, "LSHIFT"},    {0xA1, "RSHIFT"},  {0xA2, "LCTRL"}, {0xA3, "RCTRL"},
      {5, "VK_0x05"},      {0xBA, "VK_0xBA"}, {0x100, "VK_0x100"}, {0x7C, "VK_0x7C"}, {0, "VK_0x00"},
  };
  for (const Case& c : cases) EXPECT_EQ(vk_to_key_name(c.vk), c.name) << c.vk;
}

TEST(VkToKeyName, NamedKeysParseBackToTheSameCode) {
  // 0x10 and 0x11 are not in this list: SHIFT and CTRL parse as the left-hand keys, so they don't
  // lead back to the general codes.
  for (std::uint32_t vk : {0x08u, 0x09u, 0x0Du, 0x12u, 0x14u, 0x1Bu, 0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u,
                           0x27u, 0x28u, 0x2Du, 0x2Eu, 0x5Bu, 0xA0u, 0xA1u, 0xA2u, 0xA3u, 0x31u, 0x4Du, 0x75u}) {
    auto key = parse_key_name(vk_to_key_name(vk));
    ASSERT_TRUE(key.has_value()) << vk;
    EXPECT_EQ(engine::key_to_vk(*key), vk);
  }
}

}  // namespace
}  // namespace velistra::script
