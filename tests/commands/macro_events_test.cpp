/*
 * Runs the commands that move, update, insert and delete single events of a stored macro. Each
 * case stores a macro straight through the storage layer, sends one command through the fixture
 * and then compares three things: the answer, the macro's file and its index entry. Events are
 * told apart by their wait length, which is condensed to one letter per event, so an expected
 * order reads as a short string. Accepted edits must leave answer, file and index in agreement,
 * while refused ones must leave the file's text as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "storage/atomic_write.h"

namespace velistra::commands::testing {
namespace {

using storage::MacroData;
using storage::MacroEvent;

const std::string kNoSuchId = "00000000-0000-4000-8000-000000000000";

// A, B, C, D as waits of 1, 2, 3, 4 ms.
MacroData abcd(const storage::DataFolder& data, int n = 4) {
  // With n = 0 the loop adds nothing and an empty macro is stored, which the tests of empty ranges
  // rely on.
  MacroData m = storage::new_macro_data("m");
  for (int i = 1; i <= n; ++i) m.events.push_back(MacroEvent::Wait{static_cast<std::uint64_t>(i)});
  EXPECT_TRUE(data.macros().save_file(m));
  return m;
}

// The letter comes from the delay alone: 1 gives 'A' and 9 gives 'A' + 8 = 'I'. An event that is
// not a wait shows as '*', whatever its delay.
std::string letters(const json& macro) {
  std::string out;
  for (const auto& e : macro["events"]) {
    if (e["type"] == "wait")
      out += static_cast<char>('A' + e["delay"].get<int>() - 1);
    else
      out += '*';
  }
  return out;
}

// Compares raw text instead of parsed events, so even a save that changed nothing but the time
// stamp would show.
std::string file_text(const CommandFixture& f, const std::string& id) {
  return storage::testing::read_text(f.dir().data() / "macros" / (id + ".json"));
}

TEST(MacroEvents, EditsAndTheirRangeTexts) {
  struct Case {
    const char* command;
    json args;           // without "id"
    const char* result;  // the events afterwards, or null for a refusal
    const char* error;
  };
  // Not a wait, so letters() shows it as '*' and its place stands out among the others.
  const json key_a = {{"type", "key_down"}, {"delay", 0}, {"vk", 65}};
  // A move takes the event out first, and `to` is its index in the finished list: moving 0 to 2
  // turns ABCD into BCD and then BCAD. Insert accepts index 4, the end of four events, where
  // update, delete and move refuse it. A range must start at an existing event, so start 4 is
  // refused even with count 0. With the largest 64-bit count, start + count would wrap round to 0
  // and look in range, so that case must be refused as well.
  const Case cases[] = {
      {"move_macro_event", {{"from", 0}, {"to", 2}}, "BCAD", nullptr},
      {"move_macro_event", {{"from", 3}, {"to", 1}}, "ADBC", nullptr},
      {"move_macro_event", {{"from", 1}, {"to", 3}}, "ACDB", nullptr},
      {"move_macro_event", {{"from", 0}, {"to", 4}}, nullptr, "インデックスが範囲外: from=0 to=4 (件数 4)"},
      {"move_macro_event", {{"from", 9}, {"to", 1}}, nullptr, "インデックスが範囲外: from=9 to=1 (件数 4)"},
      {"update_macro_event", {{"index", 1}, {"event", key_a}}, "A*CD", nullptr},
      {"update_macro_event", {{"index", 4}, {"event", key_a}}, nullptr, "インデックスが範囲外: 4 (件数 4)"},
      {"insert_macro_event", {{"index", 4}, {"event", key_a}}, "ABCD*", nullptr},
      {"insert_macro_event", {{"index", 0}, {"event", json::array({"wait", 9})}}, "IABCD", nullptr},
      {"insert_macro_event", {{"index", 5}, {"event", key_a}}, nullptr, "インデックスが範囲外: 5 (件数 4)"},
      {"delete_macro_event", {{"index", 3}}, "ABC", nullptr},
      {"delete_macro_event", {{"index", 4}}, nullptr, "インデックスが範囲外: 4 (件数 4)"},
      {"delete_macro_events_range", {{"start", 1}, {"count", 2}}, "AD", nullptr},
      {"delete_macro_events_range", {{"start", 0}, {"count", 4}}, "", nullptr},
      // A run that ends at the last event is a run of the macro.
      {"delete_macro_events_range", {{"start", 1}, {"count", 3}}, "A", nullptr},
      {"delete_macro_events_range", {{"start", 1}, {"count", 4}}, nullptr, "範囲外: start=1 count=4 (件数 4)"},
      {"delete_macro_events_range", {{"start", 4}, {"count", 0}}, nullptr, "範囲外: start=4 count=0 (件数 4)"},
      {"delete_macro_events_range",
       {{"start", 1}, {"count", 18446744073709551615ull}},
       nullptr,
       "範囲外: start=1 count=18446744073709551615 (件数 4)"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case keeps one edit from changing the ABCD that the next case
    // starts from.
    CommandFixture f;
    MacroData m = abcd(f.storage());
    const std::string before = file_text(f, m.id);
    json args = c.args;
    args["id"] = m.id;
    auto r = f.call(c.command, args);
    const std::string label = std::string(c.command) + " " + c.args.dump();
    // Null marks a refusal. The empty string is a non-null pointer, so the case that deletes all
    // four events is checked here as a success.
    if (c.result) {
      ASSERT_TRUE(r.ok) << label << ": " << r.text;
      EXPECT_EQ(letters(r.value()), c.result) << label;
      // Answer, file and index agree on the save.
      EXPECT_EQ(r.text, storage::macro_data_to_json(*f.storage().macros().load_file(m.id))) << label;
      // Entry 0 is the right one because the fixture holds a single macro.
      auto entry = (*f.storage().macros().load_index())[0];
      EXPECT_EQ(entry.event_count, std::string(c.result).size()) << label;
      EXPECT_EQ(json(r.value()["updated_at"]),
                json::parse(storage::macro_data_to_json(*f.storage().macros().load_file(m.id)))["updated_at"]);
    } else {
      EXPECT_FALSE(r.ok) << label;
      EXPECT_EQ(r.text, c.error) << label;
      EXPECT_EQ(file_text(f, m.id), before) << label;
    }
  }
}

TEST(MacroEvents, MoveInPlaceWritesNothingAndEmptyRangeStillSaves) {
  CommandFixture f;
  MacroData m = abcd(f.storage());
  const std::string before = file_text(f, m.id);
  // Equal indexes are answered with the macro as it stands and skip the save, so the stored text
  // and its time stamp stay the same.
  auto same = f.call("move_macro_event", {{"id", m.id}, {"from", 1}, {"to", 1}});
  ASSERT_TRUE(same.ok) << same.text;
  EXPECT_EQ(same.text, storage::macro_data_to_json(m));
  EXPECT_EQ(file_text(f, m.id), before);

  auto none = f.call("delete_macro_events_range", {{"id", m.id}, {"start", 0}, {"count", 0}});
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(letters(none.value()), "ABCD");
  // The later stamp is the only sign of the save, as the events are unchanged. The stamps are
  // compared as text, which needs a format that sorts in time order.
  EXPECT_GT(none.value()["updated_at"].get<std::string>(),
            json::parse(storage::macro_data_to_json(m))["updated_at"].get<std::string>());
}

TEST(MacroEvents, EmptyMacroAndBadArguments) {
  CommandFixture f;
  MacroData empty = abcd(f.storage(), 0);
  EXPECT_EQ(
      f.call("update_macro_event", {{"id", empty.id}, {"index", 0}, {"event", {{"type", "wait"}, {"delay", 1}}}}).text,
      "インデックスが範囲外: 0 (件数 0)");
  // The same start and count succeed on a macro with four events. Here there is no event at index
  // 0, so the start itself is out of range.
  EXPECT_EQ(f.call("delete_macro_events_range", {{"id", empty.id}, {"start", 0}, {"count", 0}}).text,
            "範囲外: start=0 count=0 (件数 0)");
  // Deleting the only event leaves an empty macro with a count of 0.
  MacroData one = abcd(f.storage(), 1);
  auto r = f.call("delete_macro_event", {{"id", one.id}, {"index", 0}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value()["events"].empty());

  // An invalid event is refused by its reader before the macro is looked at.
  auto bad = f.call("insert_macro_event", {{"id", kNoSuchId}, {"index", 0}, {"event", {{"type", "jump"}}}});
  EXPECT_FALSE(bad.ok);
  // rfind with position 0 looks only at the start of the text, so this is a prefix test that
  // leaves the reader's own detail open.
  EXPECT_EQ(bad.text.rfind("invalid args `event` for command `insert_macro_event`: ", 0), 0u) << bad.text;
  // A negative index already fails while the arguments are read, so the answer is not the range
  // text.
  auto negative = f.call("delete_macro_event", {{"id", one.id}, {"index", -1}});
  EXPECT_EQ(negative.text.rfind("invalid args `index` for command `delete_macro_event`: ", 0), 0u) << negative.text;
  // The shortcut for equal indexes comes after the load: an unknown id is still an error.
  EXPECT_EQ(f.call("move_macro_event", {{"id", kNoSuchId}, {"from", 0}, {"to", 0}}).text,
            "マクロファイルの読み込みに失敗: " + kNoSuchId);
}

}  // namespace
}  // namespace velistra::commands::testing
