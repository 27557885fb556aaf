// The tools on the real stores, parser, player and script runner, with a copy
// of the fixture data folder and the simulated desktop; the program's server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/diag.h"
#include "state/app_state.h"
#include "mcp/service.h"
#include "mcp/test_program.h"
#include "mcp/token.h"
#include "mcp/tools.h"
#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "storage/data_folder.h"
#include "support/file_mode.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace velistra;
using nlohmann::json;

namespace {

// The IDs the fixture folder gives to the macro ログイン and the script hello. The expected replies
// are built from them, and some calls pass them where others pass a name, so both ways of naming
// an item are tried.
const std::string kLogin = "aaaaaaaa-1111-4111-8111-000000000001";
const std::string kHello = "bbbbbbbb-2222-4222-8222-000000000001";

// Gives each test a program of its own over the copied data folder, so what one test deletes or
// damages is still there for the next.
class AppTools : public ::testing::Test {
 protected:
  void SetUp() override { program.copy_data_from(VELISTRA_MCP_FIXTURE); }
  // Returns the reply as one text. A failed call comes back in the same text with "ERR:" in front,
  // so a single comparison tells success from failure and checks the message too.
  std::string run(const std::string& tool, const json& args = json::object()) { return program.run(tool, args); }

  mcp::testing::TestProgram program;
  // This path and the references below point into program. Members are initialised in the order of
  // their declaration, so program has to stay above them.
  const fs::path data = program.data();
  state::AppHandle& app = program.app;
  platform::sim::SimDesktop& desktop = program.desktop;
  shell::RecordingShell& shell = program.shell;
};

}  // namespace

// Reads come first and changes last, because the later steps create, update and delete items and
// would alter the lists compared at the start.
TEST_F(AppTools, StoreRepliesOnTheFixtureFolder) {
  EXPECT_EQ(run("list_macros"),
            "- ログイン (ID: " + kLogin +
                ", ステップ: 7件)\n- click (ID: aaaaaaaa-1111-4111-8111-000000000002, ステップ: 2件)");
  EXPECT_EQ(run("list_scripts"), "- hello (ID: " + kHello + ")\n- broken (ID: bbbbbbbb-2222-4222-8222-000000000002)");
  EXPECT_EQ(run("get_macro", {{"name_or_id", "ログイン"}}), "# ログイン\nID: " + kLogin +
                                                                "\n説明: テスト用\nステップ数: 7\n\nステップ一覧:\n"
                                                                "     1. KeyDown ENTER (delay: 120ms)\n"
                                                                "     2. KeyUp ENTER (delay: 0ms)\n"
                                                                "     3. MouseMove (-5, 20) (delay: 30ms)\n"
                                                                "     4. MouseDown Middle (delay: 10ms)\n"
                                                                "     5. MouseUp Middle (delay: 10ms)\n"
                                                                "     6. Scroll \u0394(0, -120) (delay: 5ms)\n"
                                                                "     7. Wait 1500ms");
  EXPECT_TRUE(run("macro_to_script", {{"name_or_id", kLogin}})
                  .starts_with("マクロ \"ログイン\" をSCRに変換しました。create_script または update_script "
                               "で保存できます。\n\n```\n# ログイン から変換\n"));
  EXPECT_EQ(run("list_images"),
            "テンプレート画像 (1件):\n  - ok_button (ファイル: ok_button.png)\n\n使用例: FIND_IMAGE <名前> bx by");
  EXPECT_EQ(
      run("get_execution_log"),
      "[2026-01-03T10:00:00+00:00] SCRIPT hello - completed\n[2026-01-02T09:00:00+00:00] MACRO ログイン - stopped");
  EXPECT_TRUE(run("run_script", {{"name_or_id", "broken"}}).starts_with("ERR:行 2: "));

  std::string created_text = run("create_script", {{"name", "new one"}, {"content", "WAIT 1"}});
  ASSERT_TRUE(created_text.starts_with("スクリプト \"new one\" を作成しました (ID: ")) << created_text;
  // The ID is cut out of the reply: 4 skips "ID: " and 36 is the length of a UUID text, 32 hex
  // digits and 4 hyphens. The file of the script is named after it.
  const std::string id = created_text.substr(created_text.find("ID: ") + 4, 36);
  EXPECT_TRUE(fs::exists(data / "scripts" / (id + ".json")));
  // The new script stands before the two from the fixture, so the list shows the newest first.
  EXPECT_TRUE(run("list_scripts").starts_with("- new one (ID: " + id + ")"));
  EXPECT_EQ(run("update_script", {{"name_or_id", id}, {"content", "WAIT 2"}}), "スクリプト \"new one\" を更新しました");
  EXPECT_EQ(run("get_script", {{"name_or_id", "new one"}}), "# new one\n\n```\nWAIT 2\n```");
  // WAIT lacks its duration. The content is parsed before anything is stored, and the reply names
  // the line of the error.
  EXPECT_TRUE(run("create_script", {{"name", "x"}, {"content", "WAIT"}}).starts_with("ERR:構文エラー:\n行 1: "));
  EXPECT_EQ(run("delete_script", {{"name_or_id", "new one"}}), "スクリプト \"new one\" を削除しました。");
  EXPECT_FALSE(fs::exists(data / "scripts" / (id + ".json")));
  // Deleting by name must take the macro out of the index as well, which the failed lookup of the
  // same name then shows.
  EXPECT_EQ(run("delete_macro", {{"name_or_id", "click"}}), "マクロ \"click\" を削除しました。");
  EXPECT_EQ(run("get_macro", {{"name_or_id", "click"}}), "ERR:マクロが見つかりません: \"click\"");
}

TEST_F(AppTools, DamagedIndexFailsNameLookupButNotId) {
  // The temporary stream truncates the index and is closed at the end of this statement, so the
  // damaged text is on disk before the next tool reads it.
  std::ofstream(data / "scripts" / "index.json") << "{ broken";
  EXPECT_EQ(run("list_scripts"), "ERR:スクリプトインデックスの解析に失敗しました");
  EXPECT_EQ(run("get_script", {{"name_or_id", "hello"}}), "ERR:スクリプトインデックスの解析に失敗しました");
  // An ID leads to the script's own file without the index, so this lookup still works.
  EXPECT_TRUE(run("get_script", {{"name_or_id", kHello}}).starts_with("# hello"));
}

TEST_F(AppTools, RunWaitBusyAndStop) {
  // A run that ends before the wait is asked for is answered as idle.
  auto ended = [](const std::string& answer) {
    return answer.starts_with("実行完了（経過: ") || answer == "実行中のスクリプト・マクロはありません（アイドル状態）";
  };
  EXPECT_EQ(run("run_script", {{"name_or_id", "hello"}}),
            "スクリプト \"hello\" の実行を開始しました。完了後はget_execution_logで結果を確認できます。");
  EXPECT_TRUE(ended(run("wait_for_completion")));
  EXPECT_FALSE(app.state.script.running);
  // back() on an empty vector is undefined, so the test has to end here if no event was recorded.
  ASSERT_FALSE(shell.payloads("script_stopped").empty());
  EXPECT_EQ(shell.payloads("script_stopped").back(), "hello");

  // An endless run: a second start is refused while it goes on.
  run("create_script", {{"name", "forever"}, {"content", "LOOP 0\n  WAIT 1000\nEND"}});
  ASSERT_TRUE(run("run_script", {{"name_or_id", "forever"}}).starts_with("スクリプト \"forever\""));
  // One busy text answers a second script and a macro alike: a running script blocks both kinds of
  // run.
  const std::string busy = "ERR:" + std::string(mcp::kBusyText);
  EXPECT_EQ(run("run_script", {{"name_or_id", "hello"}}), busy);
  EXPECT_EQ(run("run_macro", {{"name_or_id", "click"}}), busy);
  EXPECT_EQ(run("get_status"),
            "状態: running_script\n- 記録中: いいえ\n- マクロ再生中: いいえ\n- スクリプト実行中: はい");
  // The wait gives up after its own 1500 ms, while the script goes on. The reply names the
  // timeout, and the run is left for stop_playback below.
  EXPECT_EQ(run("wait_for_completion", {{"timeout_ms", 1500}}),
            "タイムアウト（1500ms）。stop_playbackで停止できます。");

  // stop_playback ends a paused run.
  app.state.script.paused = true;
  // A paused runner makes no progress by itself, so the stop has to release it from the pause too,
  // or the wait below would not see the end.
  EXPECT_EQ(run("stop_playback"), "実行を停止しました。");
  EXPECT_TRUE(ended(run("wait_for_completion")));
  EXPECT_FALSE(app.state.script.running);
}

TEST_F(AppTools, RunMacroPlaysWindowRelativePositionsAgainstTheForegroundWindow) {
  // The window's corner is at 300, 200, and the move is expected at 310, 210, an offset of 10, 10
  // from it. A position taken as absolute would land elsewhere and fail.
  platform::sim::SimWindow window;
  window.title = "target";
  window.origin = {300, 200};
  desktop.add_window(window);
  EXPECT_EQ(run("run_macro", {{"name_or_id", "click"}}), "マクロ \"click\" の再生を開始しました。");
  EXPECT_TRUE(run("wait_for_completion").starts_with("実行完了"));
  // Without this flag the loop would pass when no move was logged at all.
  bool moved = false;
  for (const auto& record : desktop.synth_log()) {
    if (auto* move = std::get_if<platform::sim::MoveTo>(&record.input)) {
      EXPECT_EQ(move->x, 310);
      EXPECT_EQ(move->y, 210);
      moved = true;
    }
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(shell.payloads("playback_stopped").back(), "click");
}

TEST_F(AppTools, CaptureScreenIsThePrimaryScreen) {
  desktop.fill_rect(0, 0, 800, 600, {1, 2, 3});
  auto r = program.call("capture_screen");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["content"][0]["mimeType"], "image/png");
  // The same tool is called again with the screen failing, and the platform's message has to come
  // through unchanged.
  desktop.fail_screen("GetDC 失敗");
  EXPECT_EQ(program.call("capture_screen").error().message, "GetDC 失敗");
}

TEST_F(AppTools, ServiceReadsThePortFromTheSettingsAndReportsABindFailure) {
  // Another program holds the port.
  std::uint16_t port = 0;
  // The port goes in as 0 and comes back as the one the listener holds. It stays held until the
  // end of the test, so the service cannot bind it.
  const auto holder = velistra::loopback::listener(1, port);
  ASSERT_TRUE(velistra::loopback::valid(holder));
  // The port is set before the service starts, since that is when it is read. The lock lasts for
  // this statement, so the service can take it afterwards.
  app.state.settings.lock()->mcp_port = port;

  DiagCapture diag;
  mcp::McpService service(app);
  service.start();
  // The token file is made at the start, owner-only, and the start-up line
  // names it without giving the token away.
  const fs::path token_file = data / "mcp-token.txt";
  ASSERT_TRUE(fs::is_regular_file(token_file));
  VELISTRA_EXPECT_MODE(token_file, 0600);
  ASSERT_FALSE(diag.lines().empty());
  EXPECT_EQ(diag.lines().front(), "[MCP] アクセストークン: " + velistra::test_support::utf8(token_file));
  for (const auto& line : diag.lines())
    EXPECT_EQ(line.find(mcp::mcp_token(program.storage().mcp_token_path())), std::string::npos) << line;
  std::vector<nlohmann::ordered_json> events;
  // The bind fails on another thread, so the event is polled for, 400 times 5 ms or about 2
  // seconds at most.
  for (int i = 0; i < 400 && events.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    events = shell.payloads("mcp_port_error");
  }
  // The service is stopped before the events are counted, so no later one can slip in between the
  // count and the text.
  service.stop();
  ASSERT_EQ(events.size(), 1u);
  const std::string banner = events[0].get<std::string>();
  const std::string in_use = "MCPサーバーのポート" + std::to_string(port) +
                             "が使用中です。別のアプリが占有している可能性があります。設定からポートを変更して"
                             "velistraを再起動してください。";
  ASSERT_TRUE(banner.starts_with(in_use)) << banner;
  // Then who holds the port (on Windows unless the TCP table names no
  // process for it, as Wine's never does).
#ifdef _WIN32
  const bool holder_known = banner != in_use;
#else
  // Off Windows the banner must go on to name the holder, so the check below is not optional
  // there.
  const bool holder_known = true;
#endif
  if (holder_known) {
    EXPECT_TRUE(banner.substr(in_use.size()).starts_with("ポート")) << banner;
  }
  velistra::loopback::close_socket(holder);
}
