// The library commands and run controls that macros and scripts share, run
// once per kind over the same cases: each kind's row names its commands and
// texts, so a handler bound to the wrong kind or text fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "commands/command_fixture.h"

namespace velistra::commands::testing {
namespace {

// Shaped like a real id, so the cases using it fail on the missing record.
const std::string kNoSuchId = "00000000-0000-4000-8000-000000000000";

// The unit may be several bytes long, so n counts units: repeat("あ", 200) is 200 characters but
// 600 bytes of UTF-8.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Rows are filled by position and most fields are plain strings, so two swapped entries would
// still compile. A new field needs its value at the same place in both rows.
struct KindRow {
  const char* kind;
  const char* folder;  // the store's folder in the data folder
  const char* list;
  const char* load;
  const char* set_folder;
  const char* duplicate;
  const char* remove;
  const char* rename;    // takes {id, name}
  const char* describe;  // takes {id, description}
  const char* empty_name;
  const char* long_name;
  const char* read_failed;  // followed by the id
  // Tells the duplicate test what to expect: a script's copy carries the description over, a
  // macro's copy starts with an empty one.
  bool copy_keeps_description;
  // Saves a new item named `name` through the kind's commands; answers the reply.
  std::function<Reply(CommandFixture&, const std::string& name)> save;
  // The stored record's compact text, as the commands answer it.
  std::function<std::string(CommandFixture&, const std::string& id)> stored;
  // A pointer to member, so a row can name its flags before any AppState exists. Tests apply it to
  // the state of their own fixture.
  state::RunFlags state::AppState::*run;
  const char* stop;
  const char* pause;
  const char* resume;
  const char* is_running;
};

// gtest names the failing row by its kind, not by its bytes.
void PrintTo(const KindRow& k, std::ostream* os) { *os << k.kind; }

// Macros have separate commands for renaming and describing. Scripts use update_script for both,
// so that command has to accept a name or a description on its own.
const KindRow kKinds[] = {
    {"macro",
     "macros",
     "list_macros",
     "load_macro",
     "set_macro_folder",
     "duplicate_macro",
     "delete_macro",
     "rename_macro",
     "set_macro_description",
     "マクロ名を空にすることはできません",
     "マクロ名は 200 文字以内にしてください",
     "マクロファイルの読み込みに失敗: ",
     false,
     [](CommandFixture& f, const std::string& name) {
       // A macro has no direct save command in this row: it comes from a recording started and
       // stopped at once, and the name is given at the stop.
       EXPECT_TRUE(f.call("start_recording").ok);
       return f.call("stop_recording", {{"name", name}});
     },
     [](CommandFixture& f, const std::string& id) {
       // The load result is dereferenced without a check, so the id must belong to a stored item.
       return storage::macro_data_to_json(*f.storage().macros().load_file(id));
     },
     &state::AppState::player,
     "stop_playback",
     "pause_playback",
     "resume_playback",
     "is_playing"},
    {"script",
     "scripts",
     "list_scripts",
     "load_script",
     "set_script_folder",
     "duplicate_script",
     "delete_script",
     "update_script",
     "update_script",
     "スクリプト名を空にすることはできません",
     "スクリプト名は 200 文字以内にしてください",
     "スクリプトファイルの読み込みに失敗: ",
     true,
     [](CommandFixture& f, const std::string& name) {
       return f.call("save_script", {{"name", name}, {"content", "WAIT 1"}});
     },
     [](CommandFixture& f, const std::string& id) {
       return storage::script_data_to_json(*f.storage().scripts().load_file(id));
     },
     &state::AppState::script,
     "stop_script",
     "pause_script",
     "resume_script",
     "is_script_running"},
};

// Each TEST_P below runs once for every row of kKinds.
class LibraryKinds : public ::testing::TestWithParam<KindRow> {};

// Follows two items through their whole life. The steps build on each other: the order of the list
// and its counts depend on everything done before.
TEST_P(LibraryKinds, SaveListLoadFolderDuplicateDelete) {
  const KindRow& k = GetParam();
  CommandFixture f;
  EXPECT_EQ(f.call(k.list).text, "[]");

  auto first = k.save(f, "a");
  ASSERT_TRUE(first.ok) << first.text;
  auto second = k.save(f, "b");
  ASSERT_TRUE(second.ok) << second.text;
  const std::string id = first.value()["id"];
  const std::string other = second.value()["id"];
  // A save answers the stored record.
  EXPECT_EQ(first.text, k.stored(f, id));

  auto list = f.call(k.list).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], other) << "newest first";
  EXPECT_EQ(list[1]["id"], id);
  EXPECT_EQ(list[1]["name"], "a");

  EXPECT_EQ(f.call(k.load, {{"id", id}}).text, k.stored(f, id));

  // The item changed here is the older one, second in the list until now, so seeing it first
  // afterwards proves that the change moved it.
  EXPECT_EQ(f.call(k.set_folder, {{"id", id}, {"folder", "work"}}).text, "null");
  EXPECT_EQ(json::parse(k.stored(f, id))["folder"], "work");
  EXPECT_EQ(f.call(k.list).value()[0]["id"], id) << "a folder change moves the item first";
  EXPECT_EQ(f.call(k.list).value()[0]["folder"], "work");

  // The description is set before copying, since otherwise both kinds would give an empty one and
  // the difference between them would not show.
  ASSERT_TRUE(f.call(k.describe, {{"id", id}, {"description", "d"}}).ok);
  // The language argument picks the suffix added to the copy's name, Japanese here and English
  // further down.
  auto copy = f.call(k.duplicate, {{"id", id}, {"lang", "ja"}});
  ASSERT_TRUE(copy.ok) << copy.text;
  auto c = copy.value();
  EXPECT_EQ(c["name"], "a (コピー)");
  EXPECT_NE(c["id"], id);
  EXPECT_EQ(c["folder"], "work");
  EXPECT_EQ(c["description"], k.copy_keeps_description ? "d" : "");
  EXPECT_EQ(copy.text, k.stored(f, c["id"]));
  EXPECT_EQ(f.call(k.duplicate, {{"id", id}, {"lang", "en"}}).value()["name"], "a (Copy)");
  // The two originals and the two copies.
  EXPECT_EQ(f.call(k.list).value().size(), 4u);

  // Deleting is repeatable: the second call finds nothing to remove and still answers null.
  EXPECT_EQ(f.call(k.remove, {{"id", id}}).text, "null");
  EXPECT_EQ(f.call(k.remove, {{"id", id}}).text, "null");
  EXPECT_FALSE(std::filesystem::exists(f.dir().data() / k.folder / (id + ".json")));
  EXPECT_EQ(f.call(k.list).value().size(), 3u);
  EXPECT_EQ(f.call(k.load, {{"id", id}}).text, k.read_failed + id);
}

// Each refused edit must give its exact message and leave the stored text byte for byte the same.
// The accepted edits are at the end of the table, so the refusals run against the item as first
// saved.
TEST_P(LibraryKinds, EditFailuresKeepTheItemAsItWas) {
  const KindRow& k = GetParam();
  CommandFixture f;
  const std::string id = k.save(f, "a").value()["id"];
  const std::string missing = k.read_failed + kNoSuchId;
  struct Case {
    const char* command;
    json args;
    std::string error;  // empty: accepted
  };
  // The limits count characters, not bytes: 200 of あ (600 bytes) pass and 201 do not, and 1000 of
  // é (2000 bytes) pass and 1001 do not.
  const Case cases[] = {
      {k.rename, {{"id", id}, {"name", ""}}, k.empty_name},
      {k.rename, {{"id", id}, {"name", repeat("あ", 201)}}, k.long_name},
      // The name and the description are refused before the id is looked at.
      {k.rename, {{"id", kNoSuchId}, {"name", repeat("a", 201)}}, k.long_name},
      {k.describe, {{"id", kNoSuchId}, {"description", repeat("é", 1001)}}, "説明文は 1000 文字以内にしてください"},
      {k.describe, {{"id", id}, {"description", repeat("é", 1001)}}, "説明文は 1000 文字以内にしてください"},
      {k.rename, {{"id", kNoSuchId}, {"name", "n"}}, missing},
      {k.describe, {{"id", kNoSuchId}, {"description", "d"}}, missing},
      {k.load, {{"id", kNoSuchId}}, missing},
      {k.set_folder, {{"id", kNoSuchId}, {"folder", "f"}}, missing},
      {k.duplicate, {{"id", kNoSuchId}, {"lang", "ja"}}, missing},
      {k.rename, {{"id", id}, {"name", repeat("あ", 200)}}, ""},
      {k.describe, {{"id", id}, {"description", repeat("é", 1000)}}, ""},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, because the accepted ones change the item.
    const std::string before = k.stored(f, id);
    auto r = f.call(c.command, c.args);
    // Arguments can run to thousands of bytes, so the label keeps only the first 80.
    const std::string label = std::string(c.command) + " " + c.args.dump().substr(0, 80);
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok) << label;
      EXPECT_EQ(r.text, c.error) << label;
      EXPECT_EQ(k.stored(f, id), before) << label;
    } else {
      ASSERT_TRUE(r.ok) << label << ": " << r.text;
      auto stored = json::parse(k.stored(f, id));
      // Only the fields the case sent are compared, as a rename carries no description and a
      // description change no name.
      for (const char* key : {"name", "description"}) {
        if (c.args.contains(key)) {
          EXPECT_EQ(stored[key], c.args[key]) << label;
        }
      }
    }
  }
  EXPECT_EQ(f.call(k.list).value().size(), 1u) << "no failure wrote an item";
}

// Both kinds keep the same sort of flags in one AppState, so each control is checked twice over:
// it moves its own flags and leaves those of the other kind alone.
TEST_P(LibraryKinds, RunControlsSteerTheirKindsFlagsOnly) {
  const KindRow& k = GetParam();
  CommandFixture f;
  state::RunFlags& own = f.state().*k.run;
  state::RunFlags& other = k.run == &state::AppState::player ? f.state().script : f.state().player;

  // Idle: a pause does not stick, and nothing runs.
  EXPECT_EQ(f.call(k.pause).text, "null");
  EXPECT_FALSE(own.paused);
  EXPECT_EQ(f.call(k.is_running).text, "false");

  // A claimed runner, without a thread: only the flags are looked at.
  ASSERT_TRUE(own.try_claim());
  EXPECT_EQ(f.call(k.is_running).text, "true");
  EXPECT_EQ(f.call(k.pause).text, "null");
  EXPECT_TRUE(own.paused);
  EXPECT_EQ(f.call(k.resume).text, "null");
  EXPECT_FALSE(own.paused);
  // Paused once more so that the stop has a pause to lift.
  EXPECT_EQ(f.call(k.pause).text, "null");
  EXPECT_EQ(f.call(k.stop).text, "null");
  EXPECT_TRUE(own.stop_requested);
  EXPECT_FALSE(own.paused) << "a stop unpauses";
  EXPECT_FALSE(other.stop_requested);
  EXPECT_FALSE(other.paused);
  EXPECT_FALSE(other.running);
  // Reset by hand, since no runner thread exists here to end the claim.
  own.running = false;
}

// The kind becomes the last part of the test's name, and gtest accepts only letters, digits and
// underscores there, each name once.
INSTANTIATE_TEST_SUITE_P(BothKinds, LibraryKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
}  // namespace velistra::commands::testing
