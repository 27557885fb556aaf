/*
 * Checks the execution log through its commands: entries are added, listed and cleared as JSON,
 * and the file behind them is read directly where its exact text matters. Besides normal use it
 * covers appends from several threads, a damaged file, a log that cannot be read and a missing
 * data folder. Run outcomes are tested here too, but they live in the shared state and not in the
 * log file.
 */
#include "commands/log_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/diag.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "commands/handler_host.h"
#include "storage/temp_data_dir.h"

namespace velistra::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using storage::testing::read_text;
using storage::testing::write_text;

struct Host : testing::HandlerHost {
  Host() { EXPECT_TRUE(register_log_commands(registry)); }
  // Drops the reply text and passes on only the error, so tests can assert success or look at the
  // message.
  Status add(const std::string& name, const std::string& type = "macro", const std::string& status = "ok") {
    auto r = call("add_log_entry", {{"name", name}, {"targetType", type}, {"status", status}});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  // Unwraps the reply at once, so tests that expect the listing to fail call the command
  // themselves.
  json list(std::uint64_t limit) { return json::parse(call("list_log_entries", {{"limit", limit}}).value()); }
  fs::path log() const { return dir.data() / "execution_log.json"; }
};

// One entry and then 200 more make 201, one over the limit, so exactly the oldest has to go.
TEST(LogCommands, AppendsKeepTheNewest200) {
  Host h;
  ASSERT_TRUE(h.add("first", "schedule", ""));
  auto one = h.list(100);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["target_type"], "schedule");
  EXPECT_EQ(one[0]["status"], "");
  // The time ends in an explicit UTC offset, whatever the machine's own zone is.
  const std::string at = one[0]["started_at"];
  EXPECT_EQ(at.substr(at.size() - 6), "+00:00");
  EXPECT_EQ(std::string(one[0]["id"]).size(), 36u);

  for (int i = 1; i <= 200; ++i) ASSERT_TRUE(h.add("n" + std::to_string(i)));
  auto all = h.list(1000);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all[0]["name"], "n200");
  EXPECT_EQ(all[199]["name"], "n1") << "the very first entry is gone";
  // A limit of 0 means no entries, not all of them.
  EXPECT_EQ(h.list(0), json::array());
  EXPECT_EQ(h.list(2).size(), 2u);
  // The seventh character is the first space of the next line's indentation.
  const auto file = read_text(h.log());
  EXPECT_EQ(file.substr(0, 7), "[\n  {\n ") << "pretty, two-space indentation";
  EXPECT_NE(file.back(), '\n');
}

// The page asks how a run ended when it hears its end; each end is given once,
// and ends whose events the page missed go with the next one it asks for.
TEST(LogCommands, TakeRunStatusGivesEachEndOnce) {
  Host h;
  auto take = [&](const std::string& type, const std::string& name) {
    return h.call("take_run_status", {{"targetType", type}, {"name", name}});
  };
  // Macro and script ends are kept apart, so the "a" noted for each can have a different outcome.
  h.built.state->player.ends.note({"a", state::RunOutcome::Stopped});
  h.built.state->player.ends.note({"b", state::RunOutcome::Finished});
  h.built.state->script.ends.note({"a", state::RunOutcome::Failed});
  EXPECT_EQ(take("script", "a").value(), R"("error")");
  EXPECT_EQ(take("macro", "b").value(), R"("ok")");
  EXPECT_EQ(take("macro", "a").value(), "null") << "passed over when b was taken";
  h.built.state->player.ends.note({"a", state::RunOutcome::Stopped});
  EXPECT_EQ(take("macro", "a").value(), R"("stopped")");
  // The log accepts schedule as a target type, but a run status exists only for macros and
  // scripts.
  EXPECT_EQ(take("schedule", "a").error().message, "不明な対象種別です: schedule");
}

// Clearing without a log succeeds and creates no file.
TEST(LogCommands, ClearWritesAnEmptyArrayOnlyOverAnExistingLog) {
  Host h;
  EXPECT_EQ(h.call("clear_log_entries").value(), "null");
  EXPECT_FALSE(fs::exists(h.log()));
  EXPECT_EQ(h.list(100), json::array());
  ASSERT_TRUE(h.add("a"));
  ASSERT_TRUE(h.call("clear_log_entries"));
  EXPECT_EQ(read_text(h.log()), "[]");
  ASSERT_TRUE(h.add("b"));
  EXPECT_EQ(h.list(10).size(), 1u);
}

// Each append has to read, extend and rewrite the log as one step, or threads would overwrite each
// other's entries. The 80 entries stay below the limit of 200, so a missing one was lost and not
// trimmed.
TEST(LogCommands, ConcurrentAppendsAllLand) {
  Host h;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&h, t] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(h.add(std::to_string(t) + "-" + std::to_string(i)));
    });
  }
  for (auto& t : threads) t.join();
  auto all = h.list(1000);
  EXPECT_EQ(all.size(), 80u);
  std::set<std::string> names;
  for (const auto& e : all) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names.size(), 80u);
}

TEST(LogCommands, DamagedAndUnreadableLogs) {
  Host h;
  // Set up before the first read so that it catches the message about the damaged text.
  DiagCapture diag;
  write_text(h.log(), "not json");
  EXPECT_EQ(h.list(100), json::array()) << "a damaged log lists as empty";
  ASSERT_TRUE(h.add("fresh"));
  EXPECT_EQ(h.list(100).size(), 1u);
  EXPECT_EQ(read_text(h.dir.data() / "execution_log.json.bad"), "not json") << "the damaged text is kept aside";

  // A log that exists but cannot be read is never replaced.
  fs::remove(h.log());
  // A folder in the log's place exists but cannot be read as a file, which is different from a
  // missing or a damaged log.
  fs::create_directories(h.log());
  EXPECT_EQ(h.call("list_log_entries", {{"limit", 1}}).error().message, "ログファイル読み込み失敗");
  EXPECT_EQ(h.add("x").error().message, "ログファイル読み込み失敗");
  EXPECT_TRUE(fs::is_directory(h.log()));
  const auto lines = diag.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("[execution_log] ログファイルのパースに失敗しました（空で初期化します）: ", 0), 0u);
}

TEST(LogCommands, WithoutADataFolder) {
  Host h;
  DiagCapture diag;
  const std::string text = "設定ディレクトリが取得できませんでした";
  // This data folder holds only an error, and the commands are expected to answer with its text.
  const storage::DataFolder none{fail(text)};
  // Shares the state, events and platform of the host's own handle, so only the folder differs.
  const state::AppHandle app{h.app.state, h.app.events, h.app.platform, none};
  auto added = h.call_on(app, "add_log_entry", {{"name", "x"}, {"targetType", "macro"}, {"status", "ok"}});
  EXPECT_EQ(added.error().message, text);
  // Adding first reports the failed read as a diagnostic and carries on; the error it returns has
  // the same text.
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"[execution_log] ログ読み込みエラー（新規作成します）: " + text});
  EXPECT_EQ(h.call_on(app, "list_log_entries", {{"limit", 1}}).error().message, text);
  EXPECT_EQ(h.call_on(app, "clear_log_entries").error().message, text);
}

}  // namespace
}  // namespace velistra::commands
