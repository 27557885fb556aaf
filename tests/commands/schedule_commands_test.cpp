/*
 * Calls the schedule commands by name with JSON arguments and compares the reply, the list in
 * memory and the saved file. Each test builds one Host, whose constructor pins the clock so that
 * due times are exact strings, and registers the commands with a save callback that counts its
 * calls and can be told to fail. Most tests patch the valid record from input(), send it through
 * create() and then read list() or the store. Where a test needs a state that the commands would
 * refuse or cannot reach, it writes to the locked list directly, which bypasses both validation
 * and saving.
 */
#include "commands/schedule_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/schedule_store.h"
#include "commands/handler_host.h"
#include "storage/temp_data_dir.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
using storage::Schedule;

struct Host : testing::HandlerHost {
  // Stays in force until cleared; while set, the callback returns before the store is touched.
  bool fail_save = false;
  // Counts attempts, not successes, because it is raised before the fail_save check. Zero
  // therefore proves that a command was refused before it tried to save.
  int saves = 0;

  Host() {
    // 2030-01-01T00:00:00Z
    desktop.clock().set_utc(std::chrono::system_clock::time_point(std::chrono::seconds(1893456000)));
    // The callback captures this and reads fail_save at each save, so a test can switch failure on
    // halfway through. It also means a Host must not be moved or copied once built.
    EXPECT_TRUE(register_schedule_commands(registry, [this](const std::vector<Schedule>& list) -> Status {
      ++saves;
      if (fail_save) return fail("スケジュール一時ファイルの書き込みに失敗しました", Error("disk full"));
      return storage().schedules().save(list);
    }));
  }
  // Puts the record under the `input` key and parses the reply text. A refusal is handed on as the
  // error, so callers can check its message.
  Result<json> create(json input) {
    auto r = call("create_schedule", {{"input", std::move(input)}});
    if (!r) return std::unexpected(r.error());
    return json::parse(*r);
  }
  // Returns the list by value, so a `before` taken from it does not change with later commands.
  std::vector<Schedule> list() { return built.state->schedules->snapshot(); }
};

// A valid 60-second interval record with single top-level keys replaced or added. update() stores
// a null as a null and does not remove the key, so a test for a missing field has to erase it
// afterwards.
json input(json changes = json::object()) {
  json in = {{"name", "n"},         {"target_type", "macro"}, {"target_id", "t"}, {"trigger_type", "interval"},
             {"interval_secs", 60}, {"speed", 1.0},           {"loop_count", 1}};
  in.update(changes);
  return in;
}

TEST(ScheduleCommands, TheTenChecksInOrder) {
  Host h;
  // 250 blanks break the 200-character limit too, so getting the "empty" message shows that the
  // blank check comes before the length check.
  const std::string blanks250(250, ' ');
  std::string ja201;
  // The character takes three bytes in UTF-8. 201 of them are refused here and 200 (600 bytes) are
  // accepted in the next test, so the limit counts characters and not bytes.
  for (int i = 0; i < 201; ++i) ja201 += "あ";
  const std::pair<json, std::string> cases[] = {
      // Each case also fails every later check, so only order explains the message.
      {input({{"name", blanks250}, {"target_id", ""}, {"speed", 20}}), "name は空にできません"},
      {input({{"name", "\u3000\t"}}), "name は空にできません"},
      {input({{"name", ja201}, {"target_id", ""}}), "name は 200 文字以内で指定してください"},
      {input({{"target_id", ""}, {"speed", 0.09}}), "target_id は空にできません"},
      {input({{"speed", 0.09}, {"trigger_type", "window_focus"}}),
       "speed は 0.1 〜 10.0 の範囲で指定してください（指定値: 0.09）"},
      {input({{"speed", 20}, {"trigger_type", "bad"}}), "speed は 0.1 〜 10.0 の範囲で指定してください（指定値: 20）"},
      {input({{"trigger_type", "window_focus"}, {"window_title", "  "}}),
       "window_focus トリガーには window_title が必要です"},
      {input({{"trigger_type", "window_focus"}}), "window_focus トリガーには window_title が必要です"},
      {input({{"interval_secs", nullptr}}), "interval トリガーには interval_secs が必要です"},
      {input({{"interval_secs", 0}}), "interval_secs は 1 以上を指定してください"},
      {input({{"trigger_type", "once"}}), "once トリガーには run_at が必要です"},
      {input({{"trigger_type", "once"}, {"run_at", "2030-01-01T09:00:00"}}),
       "run_at の解析に失敗しました: '2030-01-01T09:00:00'（ISO 8601 形式で指定してください）"},
      {input({{"trigger_type", "Interval"}}),
       "未知のトリガータイプ: 'Interval' (once / interval / window_focus を指定してください)"},
  };
  for (const auto& [in, message] : cases) {
    auto r = h.create(in);
    ASSERT_FALSE(r) << in.dump();
    EXPECT_EQ(r.error().message, message) << in.dump();
  }
  // A refused record must leave no trace: nothing appended to the list and no save attempted.
  EXPECT_TRUE(h.list().empty());
  EXPECT_EQ(h.saves, 0);
}

TEST(ScheduleCommands, AcceptedValuesAreStoredAsSent) {
  Host h;
  std::string ja200;
  for (int i = 0; i < 200; ++i) ja200 += "あ";
  // Values at the edge of each check: exactly 200 characters, the lowest speed, the shortest
  // interval. The unparsable run_at passes because the trigger is an interval and does not use it,
  // and a blank target_id passes although a blank name would not.
  auto a = h.create(input({{"name", ja200},
                           {"target_id", " "},
                           {"speed", 0.1},
                           {"target_type", "Script"},
                           {"interval_secs", 1},
                           {"run_at", "no date"},
                           {"loop_count", 0}}));
  ASSERT_TRUE(a) << a.error().message;
  // The type is matched by exact case: "Script" ends up as macro, while "script" below stays
  // script.
  EXPECT_EQ((*a)["target_type"], "macro");
  EXPECT_EQ((*a)["target_id"], " ");
  EXPECT_EQ((*a)["created_at"], "2030-01-01T00:00:00Z");
  EXPECT_EQ((*a)["next_run_at"], "2030-01-01T00:00:01Z") << "one second after creation";
  EXPECT_EQ((*a)["enabled"], true);
  EXPECT_EQ((*a)["loop_count"], 0);
  // The upper speed bound is inclusive as well. Blanks around the name and the window title are
  // kept, not trimmed.
  auto b = h.create(input({{"name", " w "},
                           {"target_type", "script"},
                           {"trigger_type", "window_focus"},
                           {"window_title", " Notepad "},
                           {"speed", 10.0}}));
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)["name"], " w ");
  EXPECT_EQ((*b)["trigger"]["title"], " Notepad ");
  // A window trigger has no time to wait for, so its due time is null.
  EXPECT_EQ((*b)["next_run_at"], nullptr);
  EXPECT_EQ((*b)["target_type"], "script");

  auto list = json::parse(h.call("list_schedules").value());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], (*a)["id"]);
  EXPECT_EQ(list[1]["id"], (*b)["id"]) << "creation order, newest last";
  EXPECT_EQ(h.storage().schedules().load()->size(), 2u);
}

TEST(ScheduleCommands, RunAtForms) {
  Host h;
  const char* accepted[] = {"2030-01-01T09:00:00+09:00", "2030-01-01 00:00:00 UTC",  "2030-01-01t00:00:00z",
                            "2030-01-01T00:00:00.000Z",  "2030-01-01T09:00:00+0900", "2030-01-01T00:00:00utc",
                            "2029-12-31T15:00:00-09:00", "2030-01-01T00:00:00Z  "};
  // All eight texts name one instant: 09:00 at +09:00 is 9 - 9 = 0 h UTC, and 15:00 on the day
  // before at -09:00 is 15 + 9 = 24 h, the same midnight. Letter case, a blank for the T and
  // trailing blanks make no difference.
  for (const char* run_at : accepted) {
    auto r = h.create(input({{"trigger_type", "once"}, {"run_at", run_at}}));
    ASSERT_TRUE(r) << run_at << ": " << r.error().message;
    EXPECT_EQ((*r)["next_run_at"], "2030-01-01T00:00:00Z") << run_at;
    // The stored trigger is converted to UTC too, so the offset that was sent is not kept.
    EXPECT_EQ((*r)["trigger"]["run_at"], "2030-01-01T00:00:00Z") << run_at;
  }
  auto past = h.create(input({{"trigger_type", "once"}, {"run_at", "2001-01-01T00:00:00Z"}}));
  ASSERT_TRUE(past) << "a past time is accepted";
  // A text without an offset, without a time or with slashes is refused rather than read as local
  // time. The message quotes the text as sent, even when it is empty.
  for (const char* run_at : {"2030-01-01T09:00:00", "2030/01/01 09:00", "", "2030-01-01"}) {
    auto r = h.create(input({{"trigger_type", "once"}, {"run_at", run_at}}));
    ASSERT_FALSE(r) << run_at;
    EXPECT_EQ(r.error().message,
              std::string("run_at の解析に失敗しました: '") + run_at + "'（ISO 8601 形式で指定してください）");
  }
}

TEST(ScheduleCommands, InputRecordForms) {
  Host h;
  // The record may also come as an array, matched by position: here the sixth value is the
  // interval of 5 seconds and the eighth the speed. Unused optional places must still be filled
  // with null.
  auto array = h.create(json::array({"n", "macro", "t", "interval", nullptr, 5, nullptr, 1.5, 2}));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ((*array)["speed"], 1.5);
  auto short_array = h.create(json::array({"n", "macro", "t", "interval", nullptr, 5, nullptr, 1.5}));
  ASSERT_FALSE(short_array);
  // rfind with position 0 tests only the start of the text, so the detail after the prefix is left
  // open.
  EXPECT_EQ(short_array.error().message.rfind("invalid args `input` for command `create_schedule`: ", 0), 0u);
  json no_speed = input();
  no_speed.erase("speed");
  EXPECT_EQ(h.create(no_speed).error().message,
            "invalid args `input` for command `create_schedule`: missing field `speed`");
  EXPECT_EQ(h.call("create_schedule").error().message,
            "invalid args `input` for command `create_schedule`: command create_schedule missing required key input");
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. Wrapped, it would become 0, which
  // is a valid loop_count, so it has to be refused.
  EXPECT_FALSE(h.create(input({{"loop_count", 4294967296ull}})));
  EXPECT_EQ(h.list().size(), 1u);
}

TEST(ScheduleCommands, IntervalWithoutARepresentableDueTimeIsRefused) {
  Host h;
  // The largest unsigned 64-bit number passes the "1 or more" check, but adding that many seconds
  // to the present gives no time that can be represented.
  auto r = h.create(input({{"interval_secs", 18446744073709551615ull}}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(h.list().empty());

  // The same value in a hand-edited file: enabling keeps it without a due time.
  Schedule odd;
  odd.id = "odd";
  odd.trigger = storage::ScheduleTrigger::Interval{18446744073709551615ull};
  odd.enabled = false;
  // Written straight into the list because create refuses this value. The lock handle is a
  // temporary and is gone at the semicolon, before the command below needs the list.
  h.built.state->schedules->lock()->push_back(odd);
  ASSERT_EQ(h.call("set_schedule_enabled", {{"id", "odd"}, {"enabled", true}}).value(), "null");
  EXPECT_TRUE(h.list()[0].enabled);
  EXPECT_FALSE(h.list()[0].next_run_at);
}

TEST(ScheduleCommands, EnableAndDisableRules) {
  Host h;
  // Due at 00:00:00 + 60 s = 00:01:00. This schedule is entry 0 of the list and the once schedule
  // entry 1, which the index accesses below rely on.
  auto interval = h.create(input());
  auto once = h.create(input({{"trigger_type", "once"}, {"run_at", "2029-01-01T00:00:00Z"}}));
  ASSERT_TRUE(interval && once);
  const std::string iid = (*interval)["id"], oid = (*once)["id"];

  ASSERT_TRUE(h.call("set_schedule_enabled", {{"id", iid}, {"enabled", false}}));
  EXPECT_FALSE(h.list()[0].enabled);
  EXPECT_EQ(storage::format_rfc3339(*h.list()[0].next_run_at), "2030-01-01T00:01:00Z") << "disabling keeps it";
  h.desktop.clock().advance(std::chrono::hours(1));
  ASSERT_TRUE(h.call("set_schedule_enabled", {{"id", iid}, {"enabled", true}}));
  EXPECT_EQ(storage::format_rfc3339(*h.list()[0].next_run_at), "2030-01-01T00:01:00Z") << "a past due time stays";

  // A fired interval schedule without a due time gets one from now.
  h.built.state->schedules->lock()->at(0).next_run_at.reset();
  // The schedule is already enabled, yet the call still fills in the missing due time: the clock
  // stands at 01:00:00, and 60 s more give 01:01:00.
  ASSERT_TRUE(h.call("set_schedule_enabled", {{"id", iid}, {"enabled", true}}));
  EXPECT_EQ(storage::format_rfc3339(*h.list()[0].next_run_at), "2030-01-01T01:01:00Z");

  // A once schedule that has fired stays without a due time.
  {
    // The braces release the lock before the next command, which has to change the same list.
    auto list = h.built.state->schedules->lock();
    list->at(1).next_run_at.reset();
    list->at(1).enabled = false;
  }
  ASSERT_TRUE(h.call("set_schedule_enabled", {{"id", oid}, {"enabled", true}}));
  EXPECT_TRUE(h.list()[1].enabled);
  EXPECT_FALSE(h.list()[1].next_run_at);
  EXPECT_FALSE(h.list()[1].last_run_at);

  const int saves = h.saves;
  const auto before = h.list();
  // The first eight characters of a real id must not match it: ids are compared whole, and an
  // unknown one still replies null.
  EXPECT_EQ(h.call("set_schedule_enabled", {{"id", iid.substr(0, 8)}, {"enabled", false}}).value(), "null");
  EXPECT_EQ(h.saves, saves + 1) << "an unknown id rewrites the unchanged list";
  EXPECT_EQ(h.list(), before);
  EXPECT_EQ(*h.storage().schedules().load(), before);
}

TEST(ScheduleCommands, DeleteRemovesEverySameIdAndKeepsOrder) {
  Host h;
  Schedule a, b, c;
  a.id = "dup";
  b.id = "keep";
  c.id = "dup";
  *h.built.state->schedules->lock() = {a, b, c};
  // One call removes both "dup" entries, the one before and the one after "keep".
  ASSERT_EQ(h.call("delete_schedule", {{"id", "dup"}}).value(), "null");
  ASSERT_EQ(h.list().size(), 1u);
  EXPECT_EQ(h.list()[0].id, "keep");
  EXPECT_EQ(h.call("delete_schedule", {{"id", "none"}}).value(), "null");
  EXPECT_EQ(h.call("list_schedules").value(), storage::schedule_list_to_json(h.list()));
}

TEST(ScheduleCommands, FailedWriteLeavesListAndFileAsTheyWere) {
  Host h;
  auto kept = h.create(input());
  ASSERT_TRUE(kept);
  const auto before = h.list();
  const auto file = storage::testing::read_text(h.dir.data() / "schedules.json");
  // Switched on only now, so that one schedule already exists in memory and on disk for the
  // failing commands to damage.
  h.fail_save = true;
  EXPECT_EQ(h.create(input()).error().message, "スケジュール一時ファイルの書き込みに失敗しました");
  EXPECT_FALSE(h.call("set_schedule_enabled", {{"id", (*kept)["id"]}, {"enabled", false}}));
  EXPECT_FALSE(h.call("delete_schedule", {{"id", (*kept)["id"]}}));
  // Create, enable and delete all failed to save, so memory must still agree with the file; a
  // change kept only in memory would be lost at the next start.
  EXPECT_EQ(h.list(), before);
  EXPECT_EQ(storage::testing::read_text(h.dir.data() / "schedules.json"), file);
}

}  // namespace
}  // namespace velistra::commands
