/*
 * Exercises the commands that treat a macro as a whole: renaming, describing, filing into folders,
 * duplicating, deleting, listing, loading and converting to a script. Tests put macros into
 * storage directly, send commands through the fixture, and read the file and the index back to see
 * what was kept. The last two tests send many requests without waiting in between, to show that
 * overlapping changes to the shared index, or to one macro's file, do not overwrite each other.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "commands/command_fixture.h"

namespace velistra::commands::testing {
namespace {

using storage::MacroData;
using storage::MacroEvent;

const std::string kNoSuchId = "00000000-0000-4000-8000-000000000000";

// The count is in units, not bytes: in UTF-8, 200 times "あ" is 600 bytes, which is what makes the
// character limits testable.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// A stored macro with waits of 1..n ms, so that positions can be told apart.
MacroData stored_macro(const storage::DataFolder& data, int events, std::string name = "m") {
  // Passing 0 events stores an empty macro, enough for tests that look only at names, folders or
  // the index.
  MacroData m = storage::new_macro_data(std::move(name));
  for (int i = 1; i <= events; ++i) m.events.push_back(MacroEvent::Wait{static_cast<std::uint64_t>(i)});
  EXPECT_TRUE(data.macros().save_file(m));
  return m;
}

std::vector<std::uint64_t> delays(const json& macro) {
  std::vector<std::uint64_t> out;
  for (const auto& e : macro["events"]) out.push_back(e["delay"].get<std::uint64_t>());
  return out;
}

TEST(MacroLibrary, NameAndDescriptionLimitsCountCharacters) {
  CommandFixture f;
  MacroData m = stored_macro(f.storage(), 1);
  struct Case {
    const char* command;
    const char* key;
    std::string value;
    std::string id;
    const char* error;  // null: accepted
  };
  const std::string jp200 = repeat("あ", 200);
  // Limits count characters and include the limit itself: 200 times "あ" passes at 600 bytes, while
  // 201 times "a" fails at 201 bytes. A single space is an accepted name, and an empty description
  // is accepted where an empty name is not. The length, like the empty name, is checked before the
  // id, as the too long name with an unknown id shows.
  const Case cases[] = {
      {"rename_macro", "name", "", m.id, "マクロ名を空にすることはできません"},
      // The name is refused before the id is looked at.
      {"rename_macro", "name", "", kNoSuchId, "マクロ名を空にすることはできません"},
      {"rename_macro", "name", repeat("a", 201), kNoSuchId, "マクロ名は 200 文字以内にしてください"},
      {"rename_macro", "name", repeat("あ", 201), m.id, "マクロ名は 200 文字以内にしてください"},
      {"rename_macro", "name", jp200, m.id, nullptr},
      {"rename_macro", "name", " ", m.id, nullptr},
      {"set_macro_description", "description", repeat("é", 1001), m.id, "説明文は 1000 文字以内にしてください"},
      {"set_macro_description", "description", repeat("é", 1000), m.id, nullptr},
      {"set_macro_description", "description", "", m.id, nullptr},
  };
  for (const auto& c : cases) {
    auto r = f.call(c.command, {{"id", c.id}, {c.key, c.value}});
    if (c.error) {
      // Prints the size in bytes, since the value itself can be hundreds of characters long.
      EXPECT_FALSE(r.ok) << c.command << " " << c.value.size();
      EXPECT_EQ(r.text, c.error);
    } else {
      EXPECT_TRUE(r.ok) << c.command << ": " << r.text;
      // Reads m.id and not c.id, which holds because the accepted cases all use the stored macro.
      // The fixture is shared by the cases, so each accepted value replaces an earlier one.
      auto stored = f.storage().macros().load_file(m.id);
      ASSERT_TRUE(stored);
      // The key is compared as a std::string because == on two char pointers would compare
      // addresses.
      EXPECT_EQ(c.key == std::string("name") ? stored->name : stored->description, c.value);
    }
  }
}

TEST(MacroLibrary, RenameAnswersTheSavedMacroAndMovesItFirst) {
  CommandFixture f;
  MacroData a = stored_macro(f.storage(), 2, "a");
  // Stored after `a`, so `a` can only reach the top of the list through the rename.
  MacroData b = stored_macro(f.storage(), 0, "b");
  auto r = f.call("rename_macro", {{"id", a.id}, {"name", "renamed"}});
  ASSERT_TRUE(r.ok) << r.text;
  auto saved = r.value();
  EXPECT_EQ(saved["name"], "renamed");
  EXPECT_GT(saved["updated_at"].get<std::string>(),
            json::parse(storage::macro_data_to_json(a))["updated_at"].get<std::string>());
  auto list = f.call("list_macros").value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], a.id);
  EXPECT_EQ(list[0]["name"], "renamed");
  // List and answer carry the same stamp, so the index was written from the record that was saved.
  EXPECT_EQ(list[0]["updated_at"], saved["updated_at"]);
  EXPECT_EQ(list[1]["id"], b.id);
  // The answer is the stored file's record.
  EXPECT_EQ(r.text, storage::macro_data_to_json(*f.storage().macros().load_file(a.id)));
}

TEST(MacroLibrary, FolderIsStoredAsSentEmptyTextIncluded) {
  CommandFixture f;
  MacroData m = stored_macro(f.storage(), 0);
  struct Case {
    json args;
    // The optional keeps an empty folder text apart from no folder at all.
    std::optional<std::string> folder;
  };
  // A null folder and a left out key both clear the folder. The order matters: each clearing case
  // follows one that set a text, so doing nothing would not pass.
  const Case cases[] = {
      {{{"id", m.id}, {"folder", "work"}}, "work"},
      {{{"id", m.id}, {"folder", ""}}, ""},
      {{{"id", m.id}, {"folder", nullptr}}, std::nullopt},
      {{{"id", m.id}, {"folder", "x"}}, "x"},
      {{{"id", m.id}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = f.call("set_macro_folder", c.args);
    ASSERT_TRUE(r.ok) << r.text;
    // The command answers null instead of the macro, so its effect has to be read from the file
    // and the index.
    EXPECT_EQ(r.text, "null");
    EXPECT_EQ(f.storage().macros().load_file(m.id)->folder, c.folder) << c.args.dump();
    EXPECT_EQ((*f.storage().macros().load_index())[0].folder, c.folder);
  }
}

TEST(MacroLibrary, DuplicateSuffixDependsOnExactlyJa) {
  CommandFixture f;
  MacroData src = stored_macro(f.storage(), 3, "X");
  src.description = "desc";
  // Folder, description and origin are all set, so that the copy shows which of them it takes
  // over.
  src.folder = "f";
  src.coord_origin = std::pair{5, 6};
  ASSERT_TRUE(f.storage().macros().save_file(src));
  // Taken after the second save, so it holds the fields set above and can be compared with the
  // source once the copies are made.
  const std::string before = storage::macro_data_to_json(*f.storage().macros().load_file(src.id));
  // Only the exact text "ja" selects the Japanese suffix. Another case, a region tag and an empty
  // text each fall back to "(Copy)".
  const std::pair<const char*, const char*> cases[] = {
      {"ja", "X (コピー)"}, {"en", "X (Copy)"}, {"JA", "X (Copy)"}, {"ja-JP", "X (Copy)"}, {"", "X (Copy)"}};
  for (const auto& [lang, name] : cases) {
    auto r = f.call("duplicate_macro", {{"id", src.id}, {"lang", lang}});
    ASSERT_TRUE(r.ok) << r.text;
    auto copy = r.value();
    EXPECT_EQ(copy["name"], name) << lang;
    EXPECT_NE(copy["id"], src.id);
    EXPECT_EQ(delays(copy), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(copy["folder"], "f");
    // The description is the one field set above that a copy starts without.
    EXPECT_EQ(copy["description"], "");
    EXPECT_EQ(copy["coord_origin"], nlohmann::json::array({5, 6})) << "a relative copy plays where its source does";
    // Holds in each round, although earlier copies stay in the list: the newest copy comes first.
    EXPECT_EQ(f.call("list_macros").value()[0]["id"], copy["id"]);
  }
  EXPECT_EQ(storage::macro_data_to_json(*f.storage().macros().load_file(src.id)), before);
  // A copy of a copy gets the suffix again.
  auto first = f.call("duplicate_macro", {{"id", src.id}, {"lang", "en"}}).value();
  auto second = f.call("duplicate_macro", {{"id", first["id"]}, {"lang", "en"}}).value();
  EXPECT_EQ(second["name"], "X (Copy) (Copy)");
}

TEST(MacroLibrary, MissingMacroAnswersTheReadFailureAndWritesNothing) {
  CommandFixture f;
  const std::string text = "マクロファイルの読み込みに失敗: " + kNoSuchId;
  // Each command gets its other arguments in valid form, so the failed read is the refusal that is
  // reached.
  const std::pair<const char*, json> cases[] = {
      {"load_macro", {{"id", kNoSuchId}}},
      {"rename_macro", {{"id", kNoSuchId}, {"name", "n"}}},
      {"set_macro_description", {{"id", kNoSuchId}, {"description", "d"}}},
      {"set_macro_folder", {{"id", kNoSuchId}, {"folder", "f"}}},
      {"duplicate_macro", {{"id", kNoSuchId}, {"lang", "ja"}}},
      {"macro_to_script", {{"id", kNoSuchId}}},
  };
  for (const auto& [command, args] : cases) {
    auto r = f.call(command, args);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_EQ(r.text, text) << command;
  }
  // A refused command must not create an index as a side effect. Without one, the list is answered
  // as empty instead of as an error.
  EXPECT_FALSE(std::filesystem::exists(f.dir().data() / "macros" / "index.json"));
  EXPECT_EQ(f.call("list_macros").text, "[]");
}

TEST(MacroLibrary, DeleteIsIdempotentAndConversionAnswersAString) {
  CommandFixture f;
  MacroData m = stored_macro(f.storage(), 0, "名前");
  auto script = f.call("macro_to_script", {{"id", m.id}});
  ASSERT_TRUE(script.ok);
  // A macro without events converts to the heading line alone, which carries the macro's name.
  EXPECT_EQ(script.value(), "# 名前 から変換\n");
  EXPECT_EQ(f.call("delete_macro", {{"id", m.id}}).text, "null");
  // The second delete finds no macro left and still answers null, so a caller may repeat it.
  EXPECT_EQ(f.call("delete_macro", {{"id", m.id}}).text, "null");
  EXPECT_EQ(f.call("list_macros").text, "[]");
  EXPECT_FALSE(f.call("load_macro", {{"id", m.id}}).ok);
}

TEST(MacroLibrary, ParallelFolderChangesAllLand) {
  CommandFixture f;
  std::vector<MacroData> macros;
  for (int i = 0; i < 20; ++i) {
    MacroData m = stored_macro(f.storage(), 1, "m" + std::to_string(i));
    // The folder is saved first so that clearing it is a real change in every macro; a request
    // that got lost would leave "dissolved" behind.
    m.folder = "dissolved";
    ASSERT_TRUE(f.storage().macros().save_file(m));
    macros.push_back(m);
  }
  // The page dissolves a folder by clearing it on every member at once.
  std::vector<std::shared_future<shell::RecordingShell::Reply>> replies;
  for (const auto& m : macros) replies.push_back(f.send("set_macro_folder", {{"id", m.id}, {"folder", nullptr}}));
  // The futures are shared ones, which allows get() to be called twice here; a plain std::future
  // gives its value once.
  for (auto& r : replies) ASSERT_TRUE(r.get().ok) << r.get().text;
  auto index = f.storage().macros().load_index();
  ASSERT_TRUE(index);
  // All requests change the same index. If two of them read it before either wrote, the later
  // write would bring back the other's old folder, which the loop over the entries would show.
  ASSERT_EQ(index->size(), 20u);
  for (const auto& entry : *index) EXPECT_EQ(entry.folder, std::nullopt) << entry.name;
  for (const auto& m : macros) EXPECT_EQ(f.storage().macros().load_file(m.id)->folder, std::nullopt);
}

TEST(MacroLibrary, ParallelEditsOfOneMacroKeepEachOther) {
  CommandFixture f;
  MacroData m = stored_macro(f.storage(), 0);
  std::vector<std::shared_future<shell::RecordingShell::Reply>> replies;
  for (int i = 0; i < 10; ++i) {
    replies.push_back(
        f.send("insert_macro_event", {{"id", m.id}, {"index", 0}, {"event", {{"type", "wait"}, {"delay", i}}}}));
    replies.push_back(f.send("rename_macro", {{"id", m.id}, {"name", "n" + std::to_string(i)}}));
  }
  for (auto& r : replies) ASSERT_TRUE(r.get().ok) << r.get().text;
  auto stored = f.storage().macros().load_file(m.id);
  ASSERT_TRUE(stored);
  // Ten inserts must give ten events. A rename that loaded the macro before an insert and saved it
  // afterwards would drop that event. The final name is not checked, since the order of the
  // renames is open.
  EXPECT_EQ(stored->events.size(), 10u);
  EXPECT_EQ((*f.storage().macros().load_index())[0].event_count, 10u);
}

}  // namespace
}  // namespace velistra::commands::testing
