/*
 * Checks the path of a command call from its name to typed arguments: the command table, the
 * registry of handlers and the readers that turn JSON into argument structs. The table tests look
 * names up directly and the registry test adds handlers against that table. The argument tests
 * either call a reader on a hand-made call or send the call through the registered handlers and
 * compare the error text word for word.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/all_commands.h"
#include "commands/command_args.h"
#include "handler_host.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
using testing::HandlerHost;

// Builds a call as if it came from the window "main". It refers to the host's app and shell, so
// the host must outlive it; bytes marks a payload that has no JSON keys to read.
CommandCall make_call(HandlerHost& host, std::string command, json args, bool bytes = false) {
  return CommandCall(std::move(command), std::move(args), bytes, "main", host.app, host.shell);
}

TEST(CommandTable, NamesAreUniqueSnakeCaseAndFoundByName) {
  // Starts with a letter and allows single underscores between parts, so "load_macro" matches
  // while "load__macro" and "load_" do not.
  const std::regex snake_case("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  std::set<std::string_view> names;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_TRUE(std::regex_match(std::string(spec.name), snake_case)) << spec.name;
    // Compares addresses, not contents: the lookup must return the table's own row, so the rows
    // have to stay in one place.
    EXPECT_EQ(find_command(spec.name), &spec);
  }
}

TEST(CommandTable, MatchIsExactAndCaseSensitive) {
  // Covers wrong case, a space at either end, a name cut short by one letter, one letter too many
  // and the empty name. A prefix or trimmed match would let some of them through.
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
  // One add has succeeded and three were refused, so exactly one row may have left the missing
  // list. A refused add that still counted would change this number.
  EXPECT_EQ(registry.missing().size(), command_table().size() - 1);
  EXPECT_TRUE(registry.add(CommandId::is_recording, handler));
  EXPECT_NE(registry.find("is_recording"), nullptr);
  EXPECT_EQ(command_spec(CommandId::is_recording).name, "is_recording");
}

TEST(CommandArgs, ReadEachKindByKey) {
  HandlerHost host;
  // The JSON key loopCount fills loop_count, and 4294967295 is the largest value 32 unsigned bits
  // hold. The extra key "x" is not an argument of the command and must not make the read fail.
  auto play = StartPlaybackArgs::read(make_call(host, "start_playback",
                                                {{"id", "abc"}, {"speed", 2}, {"loopCount", 4294967295u}, {"x", 1}}))
                  .value();
  EXPECT_EQ(play.id, "abc");
  EXPECT_EQ(play.speed, 2.0) << "an integer is a real too";
  EXPECT_EQ(play.loop_count, 4294967295u);
  // A nullable argument: null and a missing key are both none.
  for (json args : {json{{"id", "x"}, {"folder", nullptr}}, json{{"id", "x"}}})
    EXPECT_EQ(SetMacroFolderArgs::read(make_call(host, "set_macro_folder", args)).value().folder, std::nullopt) << args;
  EXPECT_EQ(
      SetMacroFolderArgs::read(make_call(host, "set_macro_folder", {{"id", "x"}, {"folder", "a"}})).value().folder,
      "a");
  auto update = UpdateScriptArgs::read(make_call(host, "update_script", {{"id", "s"}, {"content", "WAIT 1"}})).value();
  // A key left out of an update reads as none and not as an empty string, so a handler can tell
  // "leave as it is" from "set to empty".
  EXPECT_EQ(update.name, std::nullopt);
  EXPECT_EQ(update.content, "WAIT 1");
  const json move = {{"type", "mouse_move"}, {"delay", 16}, {"x", 10}, {"y", -4}};
  auto event =
      UpdateMacroEventArgs::read(make_call(host, "update_macro_event", {{"id", "m"}, {"index", 0}, {"event", move}}))
          .value();
  // The event must equal what the storage parser makes of the same JSON, so the test needs no
  // field-by-field copy of its rules.
  EXPECT_EQ(event.event, storage::macro_event_from_value(move).value());
}

// Through the program's handlers: a failed read is the answer, in the table's key order.
TEST(CommandArgs, FailureTextsOfTheRegisteredHandlers) {
  HandlerHost host;
  // The cases run the program's own handlers, so a reader that a handler failed to use, or an
  // error it reworded, would show up here.
  ASSERT_TRUE(app::register_all_commands(host.registry));
  const json bad_event = {{"type", "wait"}};
  const json bad_input = {{"name", 5}};
  struct Case {
    std::string command;
    json args;
    std::string text;
  };
  // With an empty object three keys are missing from start_playback, yet just id is reported, as
  // reading stops at the first failure. 70000 is refused because a u16 ends at 65535, and 2.0 is
  // refused for loopCount although it is whole: an integer is accepted where a real is wanted, but
  // not the reverse.
  const std::vector<Case> cases = {
      {"start_playback",
       {{"id", "a"}, {"speed", 1}},
       "invalid args `loopCount` for command `start_playback`: command start_playback missing required key loopCount"},
      {"start_playback", json::object(),
       "invalid args `id` for command `start_playback`: command start_playback missing required key id"},
      {"set_mcp_port",
       {{"port", 70000}},
       "invalid args `port` for command `set_mcp_port`: invalid value: integer `70000`, expected u16"},
      {"set_mcp_port",
       {{"port", -1}},
       "invalid args `port` for command `set_mcp_port`: invalid value: integer `-1`, expected u16"},
      {"set_mcp_port",
       {{"port", 80.5}},
       "invalid args `port` for command `set_mcp_port`: invalid type: floating point `80.5`, expected u16"},
      {"start_playback",
       {{"id", "a"}, {"speed", 1}, {"loopCount", 2.0}},
       "invalid args `loopCount` for command `start_playback`: invalid type: floating point `2.0`, expected u32"},
      {"load_macro",
       {{"id", 5}},
       "invalid args `id` for command `load_macro`: invalid type: integer `5`, expected a string"},
      {"load_macro",
       {{"id", nullptr}},
       "invalid args `id` for command `load_macro`: invalid type: null, expected a string"},
      {"set_relative_coords_mode",
       {{"enabled", "yes"}},
       "invalid args `enabled` for command `set_relative_coords_mode`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"set_find_image_threshold",
       {{"threshold", json::array()}},
       "invalid args `threshold` for command `set_find_image_threshold`: invalid type: sequence, expected f64"},
      {"set_mouse_move_interval",
       {{"ms", json::object()}},
       "invalid args `ms` for command `set_mouse_move_interval`: invalid type: map, expected u64"},
      {"set_macro_folder",
       {{"id", "a"}, {"folder", 3}},
       "invalid args `folder` for command `set_macro_folder`: invalid type: integer `3`, expected a string"},
      {"update_script",
       {{"id", "a"}, {"description", false}},
       "invalid args `description` for command `update_script`: invalid type: boolean `false`, expected a string"},
      {"update_macro_event",
       {{"id", "a"}, {"index", 0}},
       "invalid args `event` for command `update_macro_event`: command update_macro_event missing required key event"},
      {"update_macro_event",
       {{"id", "a"}, {"index", 0}, {"event", bad_event}},
       "invalid args `event` for command `update_macro_event`: " +
           storage::macro_event_from_value(bad_event).error().message},
      {"create_schedule",
       {{"input", bad_input}},
       "invalid args `input` for command `create_schedule`: " +
           storage::read_create_schedule_input(bad_input).error().message},
      {"import_data",
       {{"mode", 1}},
       "invalid args `mode` for command `import_data`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto reply = host.call(c.command, c.args);
    // Stops the test if the call succeeded, because the next line reads the error and a success
    // has none.
    ASSERT_FALSE(reply) << c.command << ' ' << c.args;
    EXPECT_EQ(reply.error().message, c.text);
  }
}

TEST(CommandArgs, BytesPayloadFailsEveryKey) {
  HandlerHost host;
  // The arguments are an empty object as well, so the flag alone must choose the bytes message
  // over the usual "missing required key".
  auto call = make_call(host, "update_script", json::object(), /*bytes=*/true);
  EXPECT_EQ(UpdateScriptArgs::read(call).error().message,
            "invalid args `id` for command `update_script`: command update_script expected a value for "
            "key id but the IPC call used a bytes payload");
  // An optional argument normally reads a missing key as none. With a bytes payload it must fail
  // instead, or the caller's values would be dropped without a word.
  EXPECT_EQ(call.optional_arg<std::string>("name").error().message,
            "invalid args `name` for command `update_script`: command update_script expected a value for "
            "key name but the IPC call used a bytes payload");
  // The raw lookup finds nothing either, so code that reads a value without a typed reader gets no
  // stray data.
  EXPECT_FALSE(call.value("id"));
}

}  // namespace
}  // namespace velistra::commands
