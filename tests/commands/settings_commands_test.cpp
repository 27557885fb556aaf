/*
 * Calls the settings and mini player commands by name and checks the places where a setting lives:
 * the JSON file, the settings in memory and, for hotkeys and the mouse interval, the recorder's
 * atomic live copy. A successful command updates them all, and a refused or unsaved one must leave
 * them alone. The mini player test opens the window from several threads and then inspects the
 * headless window that results.
 */
#include "commands/mini_player_commands.h"
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/settings_store.h"
#include "commands/handler_host.h"
#include "storage/temp_data_dir.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
using storage::testing::read_text;

// Handlers called directly over a temporary data folder; the saver can be
// told to fail.
struct Host : testing::HandlerHost {
  std::atomic<bool> fail_save{false};

  Host() {
    // The callback looks at the flag on every save, so a test can first store good settings and
    // then make later saves fail.
    EXPECT_TRUE(register_settings_commands(registry, [this](const storage::AppSettings& s) -> Status {
      if (fail_save) return fail("設定ファイルのアトミック書き込みに失敗しました", Error("disk full"));
      return storage().settings().save(s);
    }));
  }
  state::AppState& st() { return *built.state; }
  std::string settings_file() { return read_text(dir.data() / "settings.json"); }
};

TEST(SettingsCommands, HotkeyStoredAsSentWithItsLiveCode) {
  Host h;
  // The name is kept in the case it was sent, while the live copy gets the virtual-key code: F9 is
  // 0x78, which is 120.
  ASSERT_EQ(h.call("set_record_hotkey", {{"key", "f9"}}).value(), "null");
  EXPECT_EQ(json::parse(*h.call("get_settings"))["record_hotkey"], "f9");
  EXPECT_EQ(h.st().recorder.record_hotkey_vk.load(), 120u);
  EXPECT_EQ(json::parse(h.settings_file())["record_hotkey"], "f9");

  ASSERT_TRUE(h.call("set_play_hotkey", {{"key", "ctrl"}}));
  // 0xA2 is the code of the left control key, so plain "ctrl" stands for the left one.
  EXPECT_EQ(h.st().recorder.play_hotkey_vk.load(), 0xA2u);
  ASSERT_TRUE(h.call("set_pause_hotkey", {{"key", "F9"}})) << "hotkeys may share a key";
  EXPECT_EQ(h.st().recorder.pause_hotkey_vk.load(), 120u);
}

TEST(SettingsCommands, UnknownKeyNamesChangeNothing) {
  Host h;
  // Names are matched without trimming, and F13 is outside the known set.
  for (const char* key : {" F9", "F9 ", "F13", ""}) {
    auto r = h.call("set_record_hotkey", {{"key", key}});
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, std::string("不明なキー: ") + key);
  }
  // 120 is also the starting value, so this alone would not reveal " F9" being accepted as F9; the
  // missing file does.
  EXPECT_EQ(h.st().recorder.record_hotkey_vk.load(), 120u);
  EXPECT_FALSE(std::filesystem::exists(h.dir.data() / "settings.json"));
  auto wrong = h.call("set_record_hotkey", {{"key", 5}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message,
            "invalid args `key` for command `set_record_hotkey`: invalid type: integer `5`, expected a string");
}

TEST(SettingsCommands, FailedSaveLeavesFileMemoryAndLiveCopyUnchanged) {
  Host h;
  // These two saves succeed and give the file, the memory and the live copy a known state that
  // differs from the defaults.
  ASSERT_TRUE(h.call("set_record_hotkey", {{"key", "F8"}}));
  ASSERT_TRUE(h.call("set_mouse_move_interval", {{"ms", 10}}));
  const auto before_file = h.settings_file();
  const auto before_memory = h.st().settings.snapshot();

  h.fail_save = true;
  // Each value differs from the current one, so a change that slipped through would show in the
  // comparisons below.
  const std::pair<const char*, json> changes[] = {
      {"set_record_hotkey", {{"key", "F2"}}},
      {"set_play_hotkey", {{"key", "F3"}}},
      {"set_pause_hotkey", {{"key", "F4"}}},
      {"set_mouse_move_interval", {{"ms", 99}}},
      {"set_relative_coords_mode", {{"enabled", true}}},
      {"set_mcp_port", {{"port", 40000}}},
  };
  for (const auto& [name, args] : changes) {
    auto r = h.call(name, args);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "設定ファイルのアトミック書き込みに失敗しました") << "outermost message only";
  }
  EXPECT_EQ(h.settings_file(), before_file);
  EXPECT_EQ(h.st().settings.snapshot(), before_memory);
  // 0x77 is F8 from the start of the test, and 116 is F5, the default that no successful call has
  // changed.
  EXPECT_EQ(h.st().recorder.record_hotkey_vk.load(), 0x77u);
  EXPECT_EQ(h.st().recorder.play_hotkey_vk.load(), 116u);
  EXPECT_EQ(h.st().recorder.move_interval_ms.load(), 10u);
}

TEST(SettingsCommands, IntervalSaturatesOnlyInItsLiveCopy) {
  Host h;
  // 5000000000 is above the 32-bit maximum of 4294967295. The live copy is clamped to that
  // maximum; plain truncation would leave 705032704 instead. The settings keep the full number.
  ASSERT_TRUE(h.call("set_mouse_move_interval", {{"ms", 5000000000ull}}));
  EXPECT_EQ(h.st().settings.snapshot().mouse_move_interval_ms, 5000000000ull);
  EXPECT_EQ(h.st().recorder.move_interval_ms.load(), 4294967295u);
  ASSERT_TRUE(h.call("set_mouse_move_interval", {{"ms", 0}}));
  EXPECT_EQ(h.st().recorder.move_interval_ms.load(), 0u);
}

TEST(SettingsCommands, PortBoundsAndRelativeMode) {
  Host h;
  auto low = h.call("set_mcp_port", {{"port", 1023}});
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().message, "ポート番号は 1024 以上を指定してください");
  // The bound is checked before saving, so the refusal does not even create the file.
  EXPECT_FALSE(std::filesystem::exists(h.dir.data() / "settings.json"));
  for (int port : {1024, 65535}) {
    ASSERT_TRUE(h.call("set_mcp_port", {{"port", port}})) << port;
    EXPECT_EQ(json::parse(*h.call("get_settings"))["mcp_port"], port);
  }
  // 65536 is one above what 16 bits hold and would wrap to 0.
  EXPECT_FALSE(h.call("set_mcp_port", {{"port", 65536}})) << "refused by the argument reader";
  ASSERT_TRUE(h.call("set_relative_coords_mode", {{"enabled", true}}));
  // Compared as text, so the order of the keys counts too. The port is the last one set in the
  // loop, and the other values apart from the relative mode are defaults.
  EXPECT_EQ(*h.call("get_settings"),
            R"({"record_hotkey":"F9","play_hotkey":"F5","pause_hotkey":"F6","find_image_threshold":0.85,)"
            R"("mouse_move_interval_ms":0,"use_relative_coords":true,"mcp_port":65535})");
}

TEST(MiniPlayerCommands, ConcurrentOpensGiveOneWindowWithItsProperties) {
  Host h;
  ASSERT_TRUE(register_mini_player_commands(h.registry));
  std::vector<std::thread> threads;
  // Raised by all threads at once, hence atomic; it is read only after the joins.
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto r = h.call("open_mini_player");
      if (r && *r == "null") ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8) << "the later opens find the window and only focus it";
  EXPECT_EQ(h.shell.window_labels(), std::vector<std::string>{"mini_player"});
  auto window = h.shell.headless_window("mini_player");
  ASSERT_TRUE(window);
  const auto& c = window->config();
  EXPECT_EQ(c.url, "/");
  EXPECT_EQ(c.title, "velistra");
  EXPECT_EQ(c.width, 300);
  EXPECT_EQ(c.height, 56);
  EXPECT_FALSE(c.resizable);
  EXPECT_FALSE(c.decorations);
  EXPECT_TRUE(c.always_on_top);
  // Eight opens, of which one creates the window and the other seven focus it: 8 - 1 = 7.
  EXPECT_EQ(window->focus_count(), 7);

  ASSERT_TRUE(h.call("start_mini_player_drag"));
  EXPECT_EQ(window->drag_count(), 1);
  ASSERT_TRUE(h.call("close_mini_player"));
  EXPECT_TRUE(h.shell.window_labels().empty());
  // With no window open, closing and dragging do nothing and still reply null.
  EXPECT_EQ(h.call("close_mini_player").value(), "null");
  EXPECT_EQ(h.call("start_mini_player_drag").value(), "null");
  ASSERT_TRUE(h.call("open_mini_player"));
  EXPECT_EQ(h.shell.headless_window("mini_player")->focus_count(), 0) << "a fresh window";
}

}  // namespace
}  // namespace velistra::commands
