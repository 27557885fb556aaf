#include <gtest/gtest.h>

#include <set>

#include "commands/command.h"
#include "state/app_state.h"
#include "platform/sim/sim_desktop.h"
#include "shell/headless/headless_shell.h"
#include "storage/temp_data_dir.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
using state::new_app_state;
using state::NewAppState;

struct Fixture {
  storage::testing::TempDataDir dir;
  platform::sim::SimDesktop desktop;
  shell::HeadlessShell shell;
  NewAppState built = new_app_state(storage::AppSettings{});
  AppHandle app{*built.state, shell, desktop.platform(), dir.folder()};

  CommandCall call(std::string command, json args, bool bytes = false) {
    return CommandCall(std::move(command), std::move(args), bytes, "main", app, shell);
  }
};

TEST(CommandTable, SixtyEightUniqueNamesOfTenToTwentySevenBytes) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 69u);
  std::set<std::string_view> names;
  int main_thread = 0;
  for (const auto& spec : table) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 10u);
    EXPECT_LE(spec.name.size(), 27u);
    EXPECT_EQ(find_command(spec.name), &spec);
    main_thread += spec.main_thread;
  }
  EXPECT_EQ(main_thread, 6);
  for (auto name : {"get_mcp_token", "check_platform_setup", "get_cursor_pos", "open_accessibility_settings",
                    "capture_screen_base64", "get_image_base64"})
    EXPECT_TRUE(find_command(name)->main_thread) << name;
}

TEST(CommandTable, MatchIsExactAndCaseSensitive) {
  for (auto name : {"Start_recording", "start_recording ", " start_recording", "START_RECORDING", "start_recordin",
                    "load_macr", "open_accessibility_settingss", ""})
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
}

TEST(CommandRegistry, RefusesUnknownAndDuplicateNames) {
  CommandRegistry registry;
  auto handler = [](CommandCall&) -> CommandResult { return reply_null(); };
  EXPECT_TRUE(registry.add("is_playing", handler));
  EXPECT_FALSE(registry.add("is_playing", handler));
  EXPECT_FALSE(registry.add(CommandId::is_playing, handler)) << "a name and its row are one slot";
  EXPECT_FALSE(registry.add("no_such_command", handler));
  EXPECT_NE(registry.find("is_playing"), nullptr);
  EXPECT_EQ(registry.find("is_recording"), nullptr);
  EXPECT_EQ(registry.missing().size(), 68u);
  EXPECT_TRUE(registry.add(CommandId::is_recording, handler));
  EXPECT_NE(registry.find("is_recording"), nullptr);
  EXPECT_EQ(command_spec(CommandId::is_recording).name, "is_recording");
}

TEST(CommandArgs, ReadsEachKindByKey) {
  Fixture f;
  auto call = f.call("start_playback", {{"id", "abc"}, {"speed", 2}, {"loopCount", 4294967295u}, {"extra", 1}});
  EXPECT_EQ(call.arg<std::string>("id").value(), "abc");
  EXPECT_EQ(call.arg<double>("speed").value(), 2.0) << "an integer is a real too";
  EXPECT_EQ(call.arg<std::uint32_t>("loopCount").value(), 4294967295u);
  auto folder = f.call("set_macro_folder", {{"id", "x"}, {"folder", nullptr}});
  EXPECT_EQ(folder.optional_arg<std::string>("folder").value(), std::nullopt);
  EXPECT_EQ(folder.optional_arg<std::string>("absent").value(), std::nullopt);
  EXPECT_EQ(f.call("set_macro_folder", {{"folder", "a"}}).optional_arg<std::string>("folder").value(), "a");
}

TEST(CommandArgs, FailureTexts) {
  Fixture f;
  struct Case {
    std::string command;
    json args;
    std::string key;
    std::string kind;  // which reader
    std::string text;
  };
  const std::vector<Case> cases = {
      {"start_playback",
       {{"id", "a"}, {"speed", 1}},
       "loopCount",
       "u32",
       "invalid args `loopCount` for command `start_playback`: command start_playback missing "
       "required key loopCount"},
      {"set_mcp_port",
       {{"port", 70000}},
       "port",
       "u16",
       "invalid args `port` for command `set_mcp_port`: invalid value: integer `70000`, expected u16"},
      {"set_mcp_port",
       {{"port", -1}},
       "port",
       "u16",
       "invalid args `port` for command `set_mcp_port`: invalid value: integer `-1`, expected u16"},
      {"set_mcp_port",
       {{"port", 80.5}},
       "port",
       "u16",
       "invalid args `port` for command `set_mcp_port`: invalid type: floating point `80.5`, "
       "expected u16"},
      {"start_playback",
       {{"loopCount", 2.0}},
       "loopCount",
       "u32",
       "invalid args `loopCount` for command `start_playback`: invalid type: floating point `2.0`, "
       "expected u32"},
      {"load_macro",
       {{"id", 5}},
       "id",
       "string",
       "invalid args `id` for command `load_macro`: invalid type: integer `5`, expected a string"},
      {"load_macro",
       {{"id", nullptr}},
       "id",
       "string",
       "invalid args `id` for command `load_macro`: invalid type: null, expected a string"},
      {"set_relative_coords_mode",
       {{"enabled", "yes"}},
       "enabled",
       "bool",
       "invalid args `enabled` for command `set_relative_coords_mode`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"start_playback",
       {{"speed", json::array()}},
       "speed",
       "f64",
       "invalid args `speed` for command `start_playback`: invalid type: sequence, expected f64"},
      {"set_mouse_move_interval",
       {{"ms", json::object()}},
       "ms",
       "u64",
       "invalid args `ms` for command `set_mouse_move_interval`: invalid type: map, expected u64"},
  };
  for (const auto& c : cases) {
    auto call = f.call(c.command, c.args);
    std::string got;
    if (c.kind == "u32") got = call.arg<std::uint32_t>(c.key).error().message;
    if (c.kind == "u16") got = call.arg<std::uint16_t>(c.key).error().message;
    if (c.kind == "u64") got = call.arg<std::uint64_t>(c.key).error().message;
    if (c.kind == "string") got = call.arg<std::string>(c.key).error().message;
    if (c.kind == "bool") got = call.arg<bool>(c.key).error().message;
    if (c.kind == "f64") got = call.arg<double>(c.key).error().message;
    EXPECT_EQ(got, c.text);
  }
}

TEST(CommandArgs, BytesPayloadFailsEveryKey) {
  Fixture f;
  auto call = f.call("load_macro", json::object(), /*bytes=*/true);
  EXPECT_EQ(call.arg<std::string>("id").error().message,
            "invalid args `id` for command `load_macro`: command load_macro expected a value for "
            "key id but the IPC call used a bytes payload");
  EXPECT_FALSE(call.optional_arg<std::string>("id"));
  EXPECT_FALSE(call.value("id"));
}

TEST(CommandArgs, RecordArgumentsComeRawAndWrapTheReaderText) {
  Fixture f;
  auto call = f.call("update_macro_event", {{"event", {{"type", "wait"}}}});
  EXPECT_EQ(call.value("event").value(), (json{{"type", "wait"}}));
  EXPECT_EQ(call.arg_error("event", "missing field `ms`").message,
            "invalid args `event` for command `update_macro_event`: missing field `ms`");
  EXPECT_EQ(call.value("index").error().message,
            "invalid args `index` for command `update_macro_event`: command update_macro_event "
            "missing required key index");
}

}  // namespace
}  // namespace velistra::commands
