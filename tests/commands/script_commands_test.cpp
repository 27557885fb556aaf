/*
 * Sends the script commands through a fixture and checks the reply text, the stored files and the
 * events recorded by the shell. The library tests store scripts, change them by command and read
 * them back from the data folder. The run tests start a script that goes on working after its
 * reply, and steer it by commands that set flags in the shared state. Under the manual clock a
 * WAIT moves on only when the test advances time, so those tests wait for the sleeper, act on the
 * run, and then advance until it has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "script/parser/parser.h"

namespace velistra::commands::testing {
namespace {

using storage::ScriptData;

const std::string kNoSuchId = "00000000-0000-4000-8000-000000000000";
const std::string kTwoErrors = "WAIT 1\nBOGUS\nWAIT 1\n\nNOPE 1";

// n counts units, not bytes: 200 times "あ" is 600 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Saves through the store and not by command, so it needs no running handler. The content is not
// parsed, which lets tests store broken scripts. EXPECT is used because ASSERT cannot leave a
// function that returns a value.
std::string stored_script(const storage::DataFolder& data, std::string content, std::string name = "s") {
  ScriptData s = storage::new_script_data(std::move(name), std::move(content));
  EXPECT_TRUE(data.scripts().save_file(s));
  return s.id;
}

json run_args(const std::string& id, double speed = 1, std::uint32_t loops = 1) {
  return {{"id", id}, {"speed", speed}, {"loopCount", loops}};
}

TEST(ScriptLibrary, UpdateChecksInOrderBeforeTheLoad) {
  CommandFixture f;
  const std::string id = stored_script(f.storage(), "WAIT 1");
  struct Case {
    json args;          // "id" added unless present
    const char* error;  // null: accepted
  };
  // The limits are inclusive: 201 characters are refused and 200 three-byte ones pass, so the name
  // is measured in characters. For the content, 512 * 1024 = 524288 bytes pass and one more is
  // refused.
  const Case cases[] = {
      {{{"name", ""}}, "スクリプト名を空にすることはできません"},
      {{{"name", repeat("a", 201)}}, "スクリプト名は 200 文字以内にしてください"},
      {{{"name", repeat("あ", 200)}}, nullptr},
      {{{"description", repeat("a", 1001)}}, "説明文は 1000 文字以内にしてください"},
      // A bad argument is reported before the id is looked at.
      {{{"id", kNoSuchId}, {"description", repeat("a", 1001)}}, "説明文は 1000 文字以内にしてください"},
      {{{"name", ""}, {"description", repeat("a", 1001)}}, "スクリプト名を空にすることはできません"},
      {{{"content", repeat("x", 524'289)}}, "スクリプトのサイズが上限（512KB）を超えています"},
      {{{"content", repeat("x", 524'288)}}, nullptr},
      {{{"content", "BOGUS"}}, nullptr},  // stored unparsed
      {{{"name", nullptr}, {"description", nullptr}, {"content", nullptr}}, nullptr},
      {{{"id", kNoSuchId}, {"name", "n"}}, nullptr},
  };
  for (const auto& c : cases) {
    json args = c.args;
    if (!args.contains("id")) args["id"] = id;
    // Read again for each case, because the cases share one script and an accepted one leaves its
    // values behind for the next.
    const std::string before = storage::script_data_to_json(*f.storage().scripts().load_file(id));
    auto r = f.call("update_script", args);
    // Cut short, since the content of some cases is half a megabyte.
    const std::string label = args.dump().substr(0, 120);
    if (c.error) {
      EXPECT_FALSE(r.ok) << label;
      EXPECT_EQ(r.text, c.error) << label;
      EXPECT_EQ(storage::script_data_to_json(*f.storage().scripts().load_file(id)), before) << label;
    } else if (args["id"] == kNoSuchId) {
      // With valid arguments the command gets as far as loading the id, and only then fails.
      EXPECT_EQ(r.text, "スクリプトファイルの読み込みに失敗: " + kNoSuchId);
    } else {
      ASSERT_TRUE(r.ok) << label << ": " << r.text.substr(0, 200);
      EXPECT_EQ(r.text, storage::script_data_to_json(*f.storage().scripts().load_file(id)));
      auto before_json = json::parse(before);
      auto after = r.value();
      for (const char* key : {"name", "description", "content"}) {
        // An argument that is absent or null keeps the stored value; only a real value replaces
        // it.
        if (args.contains(key) && !args[key].is_null())
          EXPECT_EQ(after[key], args[key]) << key;
        else
          EXPECT_EQ(after[key], before_json[key]) << key;
      }
      EXPECT_EQ(after["created_at"], before_json["created_at"]);
      // Compared as text, which follows time as long as both stamps have the same format. Every
      // accepted update must move it forward, even one that changes no field.
      EXPECT_GT(after["updated_at"].get<std::string>(), before_json["updated_at"].get<std::string>());
    }
  }
  // A wrong type for an optional argument is the bridge's refusal.
  auto typed = f.call("update_script", {{"id", id}, {"name", 5}});
  EXPECT_EQ(typed.text.rfind("invalid args `name` for command `update_script`: ", 0), 0u) << typed.text;
}

TEST(ScriptLibrary, SaveFolderDuplicateDeleteAndLoad) {
  CommandFixture f;
  EXPECT_EQ(f.call("list_scripts").text, "[]");
  // The listing itself creates the directory: a fresh fixture has no data folder, as the validate
  // test below shows.
  EXPECT_TRUE(std::filesystem::is_directory(f.dir().data() / "scripts"));

  // Saving accepts an empty name, although update_script refuses one.
  auto saved = f.call("save_script", {{"name", ""}, {"content", ""}});
  ASSERT_TRUE(saved.ok) << saved.text;
  auto s = saved.value();
  EXPECT_EQ(s["description"], "");
  EXPECT_EQ(s["folder"], nullptr);
  const std::string id = s["id"];
  auto other = f.call("save_script", {{"name", ""}, {"content", ""}}).value();
  EXPECT_NE(other["id"], id);

  // An empty folder name and no folder are different states: "" is stored as an empty string,
  // while leaving the argument out clears the folder.
  EXPECT_EQ(f.call("set_script_folder", {{"id", id}, {"folder", ""}}).text, "null");
  EXPECT_EQ(f.storage().scripts().load_file(id)->folder, std::optional<std::string>(""));
  f.call("set_script_folder", {{"id", id}});
  EXPECT_EQ(f.storage().scripts().load_file(id)->folder, std::nullopt);
  f.call("set_script_folder", {{"id", id}, {"folder", "dir"}});
  f.call("update_script", {{"id", id}, {"name", "X"}, {"description", "d"}, {"content", "WAIT 1"}});
  // The update has moved this script ahead of the one saved after it, so the list begins with the
  // latest change.
  EXPECT_EQ(f.call("list_scripts").value()[0]["id"], id);

  // Only the exact text "ja" selects the Japanese suffix; another case, a region or an empty text
  // gets the English one.
  const std::pair<const char*, const char*> suffixes[] = {
      {"ja", "X (コピー)"}, {"en", "X (Copy)"}, {"JA", "X (Copy)"}, {"ja-JP", "X (Copy)"}, {"", "X (Copy)"}};
  for (const auto& [lang, name] : suffixes) {
    auto copy = f.call("duplicate_script", {{"id", id}, {"lang", lang}});
    ASSERT_TRUE(copy.ok) << copy.text;
    auto c = copy.value();
    EXPECT_EQ(c["name"], name);
    EXPECT_NE(c["id"], id);
    EXPECT_EQ(c["content"], "WAIT 1");
    EXPECT_EQ(c["description"], "d");
    EXPECT_EQ(c["folder"], "dir");
    // Each new copy goes to the front of the list. The source is always the original, so suffixes
    // do not pile up.
    EXPECT_EQ(f.call("list_scripts").value()[0]["id"], c["id"]);
  }

  // Deleting twice gives the same reply, so a caller need not know whether the script still
  // exists.
  EXPECT_EQ(f.call("delete_script", {{"id", id}}).text, "null");
  EXPECT_EQ(f.call("delete_script", {{"id", id}}).text, "null");
  EXPECT_EQ(f.call("load_script", {{"id", id}}).text, "スクリプトファイルの読み込みに失敗: " + id);
  EXPECT_EQ(f.call("set_script_folder", {{"id", id}, {"folder", "x"}}).text,
            "スクリプトファイルの読み込みに失敗: " + id);
  EXPECT_FALSE(std::filesystem::exists(f.dir().data() / "scripts" / (id + ".json")));
}

TEST(ScriptLibrary, DamagedIndexFailsTheListButNotTheSave) {
  CommandFixture f;
  std::filesystem::create_directories(f.dir().data() / "scripts");
  // The stream is a temporary and closes at the semicolon, so the broken text is on disk before
  // the next command reads it.
  std::ofstream(f.dir().data() / "scripts" / "index.json") << "{broken";
  EXPECT_EQ(f.call("list_scripts").text, "スクリプトインデックスの解析に失敗しました");
  auto saved = f.call("save_script", {{"name", "n"}, {"content", ""}});
  ASSERT_TRUE(saved.ok) << saved.text;
  // The save has replaced the damaged index with a readable one, which holds the new script.
  auto list = f.call("list_scripts");
  ASSERT_TRUE(list.ok) << list.text;
  EXPECT_EQ(list.value().size(), 1u);
}

TEST(ScriptLibrary, ValidateListsEveryErrorWithItsLine) {
  CommandFixture f;
  EXPECT_EQ(f.call("validate_script", {{"content", ""}}).text, "[]");
  EXPECT_EQ(f.call("validate_script", {{"content", "# note\n\n  \n"}}).text, "[]");
  auto r = f.call("validate_script", {{"content", kTwoErrors}});
  ASSERT_TRUE(r.ok);
  // The expected reply is built from the parser's own errors, so a change of wording there does
  // not break this test. The line numbers are checked separately below.
  auto errors = script::parse_script(kTwoErrors).error();
  ASSERT_EQ(errors.size(), 2u);
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (const auto& e : errors) expected.push_back({{"line", e.line}, {"message", e.message}});
  EXPECT_EQ(r.text, expected.dump());
  EXPECT_EQ(errors[0].line, 2u);
  EXPECT_EQ(errors[1].line, 5u);
  // Nothing of the data folder is touched.
  EXPECT_FALSE(std::filesystem::exists(f.dir().data()));
}

TEST(ScriptRuns, FailuresAreReportedEvenWhileARunIsBusy) {
  CommandFixture f(VirtualClock::Mode::Manual);
  const std::string long_run = stored_script(f.storage(), "WAIT 10000", "long");
  const std::string broken = stored_script(f.storage(), kTwoErrors);
  ASSERT_EQ(f.call("run_script", run_args(long_run)).text, "null");
  // run_script replies before the script is in its WAIT. Without this wait the checks below could
  // meet a run that has not got going.
  ASSERT_TRUE(f.clock().wait_for_sleepers(1));
  EXPECT_EQ(f.call("is_script_running").value(), true);
  // Sets the flag so that the later check can show that the refused starts did not clear it.
  f.call("pause_script");

  // -0.0 compares equal to 0.0, so it is refused as not positive like the others.
  for (double speed : {0.0, -0.0, -1.0, -0.5}) {
    auto r = f.call("run_script", run_args(long_run, speed));
    EXPECT_EQ(r.text, "速度は正の有限数である必要があります") << speed;
  }
  auto lines = script::format_parse_error_lines(script::parse_script(kTwoErrors).error());
  // All parse errors come back in one message, joined by a line break with none at the end.
  EXPECT_EQ(f.call("run_script", run_args(broken)).text, lines[0] + "\n" + lines[1]);
  EXPECT_EQ(f.call("run_script", run_args(kNoSuchId)).text, "スクリプトファイルの読み込みに失敗: " + kNoSuchId);
  // None of them touched the active run's flags.
  EXPECT_TRUE(f.state().script.paused.load());
  EXPECT_FALSE(f.state().script.stop_requested.load());

  // Stopping also lifts the pause, so that a paused run does not stay held and can come to its
  // end.
  f.call("stop_script");
  EXPECT_FALSE(f.state().script.paused.load());
  ASSERT_TRUE(CommandFixture::eventually([&] {
    // Time is advanced inside the poll because the run may be asleep on the manual clock and can
    // notice the stop only once it wakes.
    f.clock().advance(std::chrono::milliseconds(50));
    return !f.state().script.running.load();
  }));
  // Waited for separately, since the event may arrive after running has turned false. Its payload
  // is the script's name, not its id.
  ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("script_stopped").empty(); }));
  EXPECT_EQ(f.shell().payloads("script_stopped"), std::vector<nlohmann::ordered_json>{"long"});
}

TEST(ScriptRuns, ConcurrentStartsStartOneRun) {
  CommandFixture f(VirtualClock::Mode::Manual);
  const std::string id = stored_script(f.storage(), "WAIT 10000", "one");
  std::vector<std::shared_future<shell::RecordingShell::Reply>> replies;
  // send() returns a future without waiting, so all eight starts are under way together, where
  // call() would run them one after another.
  for (int i = 0; i < 8; ++i) replies.push_back(f.send("run_script", run_args(id)));
  // The seven starts that find a run active reply null as well, so the reply does not tell which
  // one began it.
  for (auto& r : replies) EXPECT_EQ(r.get().text, "null");
  ASSERT_TRUE(f.clock().wait_for_sleepers(1));  // inside its WAIT
  f.call("stop_script");
  ASSERT_TRUE(CommandFixture::eventually([&] {
    f.clock().advance(std::chrono::milliseconds(50));
    return !f.state().script.running.load();
  }));
  ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("script_stopped").empty(); }));
  // After the join the worker can send no more events, so the counts below are final. Without it a
  // late second event could be missed.
  f.state().script.join();  // nothing more can come
  EXPECT_EQ(f.shell().payloads("script_stopped").size(), 1u);
  EXPECT_EQ(f.shell().payloads("script_progress").size(), 1u);
}

TEST(ScriptRuns, IdleSteeringAndAnEmptyScript) {
  CommandFixture f;
  f.call("pause_script");
  EXPECT_FALSE(f.state().script.paused.load());
  // Unlike a pause, a stop request is remembered while idle. The next start has to clear it, or
  // the new run would end at once; the last check on the flag confirms that it does.
  f.call("stop_script");
  EXPECT_TRUE(f.state().script.stop_requested.load());
  // A macro playing does not keep a script from starting.
  f.state().player.running = true;
  const std::string empty = stored_script(f.storage(), "# only a comment\n", "empty");
  // Any positive speed will do here, even 0.001, well below the 0.1 that schedules demand.
  ASSERT_EQ(f.call("run_script", run_args(empty, 0.001)).text, "null");
  ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("script_stopped").empty(); }));
  EXPECT_EQ(f.shell().payloads("script_stopped"), std::vector<nlohmann::ordered_json>{"empty"});
  // A script of comments has no step to report, but it still announces its end.
  EXPECT_TRUE(f.shell().payloads("script_progress").empty());
  EXPECT_FALSE(f.state().script.stop_requested.load());
  // Nothing is really playing, so the test must clear the flag that it set by hand.
  f.state().player.running = false;
}

}  // namespace
}  // namespace velistra::commands::testing
