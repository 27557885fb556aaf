// The dispatcher, its argument rules, the lookups and the reply texts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/png.h"
#include "mcp/catalogue.h"
#include "mcp/fake_host.h"
#include "mcp/tools.h"
#include "platform/sim/virtual_clock.h"
#include "script/parser/parser.h"

using namespace velistra::mcp;
namespace storage = velistra::storage;
using nlohmann::json;

namespace {

const std::string kA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kB = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kC = "cccccccc-0000-4000-8000-000000000003";

// The reply text, or "ERR:" and the error text.
std::string run(ToolHost& host, const std::string& tool, const json& args = json::object()) {
  auto r = call_tool(host, tool, args);
  if (!r) return "ERR:" + r.error().message;
  EXPECT_EQ(r->size(), 1u);
  const json& item = (*r)["content"].at(0);
  EXPECT_EQ(item["type"], "text");
  return item["text"].get<std::string>();
}

}  // namespace

TEST(McpArguments, NormalisationTable) {
  struct Case {
    json args;
    double speed;
    std::uint32_t loops;
    std::uint64_t limit;
    std::uint64_t timeout;
  };
  const std::vector<Case> cases = {
      {json::object(), 1.0, 1, 10, 30000},
      {json(nullptr), 1.0, 1, 10, 30000},
      {json::array({1}), 1.0, 1, 10, 30000},
      {{{"speed", 3}, {"loop_count", 2.0}, {"limit", 0}, {"timeout_ms", 600000}}, 3.0, 1, 0, 300000},
      {{{"speed", 0}, {"loop_count", -1}, {"limit", 1000}, {"timeout_ms", 0}}, 0.1, 1, 100, 0},
      {{{"speed", -2}, {"loop_count", 4294967296ull}, {"limit", 5.5}, {"timeout_ms", "5000"}}, 0.1, 0, 10, 30000},
      {{{"speed", 25}, {"loop_count", 4294967301ull}, {"limit", nullptr}, {"timeout_ms", -5}}, 10.0, 5, 10, 30000},
      {{{"speed", "2"}, {"loop_count", "3"}}, 1.0, 1, 10, 30000},
      {{{"speed", 2.5}, {"loop_count", 0}}, 2.5, 0, 10, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(tool_args::GetExecutionLog::read(c.args).limit, c.limit);
    EXPECT_EQ(tool_args::WaitForCompletion::read(c.args).timeout_ms, c.timeout);
    // The run tools read their item's name first.
    json named = c.args.is_object() ? c.args : json::object();
    named["name_or_id"] = "x";
    auto script = tool_args::RunScript::read(named);
    auto macro = tool_args::RunMacro::read(named);
    ASSERT_TRUE(script && macro);
    EXPECT_DOUBLE_EQ(script->speed, c.speed);
    EXPECT_DOUBLE_EQ(macro->speed, c.speed);
    EXPECT_EQ(script->loop_count, c.loops);
    EXPECT_EQ(macro->loop_count, c.loops);
  }
  EXPECT_DOUBLE_EQ(tool_args::RunScript::read({{"name_or_id", "x"}, {"speed", NAN}})->speed, 0.1);
  EXPECT_EQ(text_argument({{"name_or_id", ""}}, "name_or_id"), "");
  EXPECT_EQ(text_argument({{"name_or_id", 5}}, "name_or_id"), std::nullopt);
  EXPECT_EQ(text_argument({{"name_or_id", nullptr}}, "name_or_id"), std::nullopt);
}

TEST(McpDispatcher, UnknownNamesAndMissingArguments) {
  fakes::FakeHost host;
  for (std::string name : {"List_macros", "list-macros", "list_macros ", ""}) {
    EXPECT_EQ(run(host, name), "ERR:Unknown tool: " + name);
  }
  for (std::string tool :
       {"get_script", "get_macro", "macro_to_script", "delete_macro", "delete_script", "run_macro", "run_script"}) {
    EXPECT_EQ(run(host, tool, {{"name_or_id", 5}}), "ERR:name_or_id required") << tool;
  }
  EXPECT_EQ(run(host, "create_script", {{"content", "x"}}), "ERR:name required");
  EXPECT_EQ(run(host, "create_script", {{"name", "x"}}), "ERR:content required");
  EXPECT_EQ(run(host, "update_script", {{"name_or_id", "x"}}), "ERR:content required");
  EXPECT_EQ(run(host, "get_script", json::array()), "ERR:name_or_id required");
}

TEST(McpDispatcher, EveryCatalogueToolHasItsHandlerInCatalogueOrder) {
  std::vector<std::string> listed;
  for (const auto& tool : build_tools_list()) listed.push_back(tool["name"].get<std::string>());
  std::vector<std::string> handled;
  for (auto name : tool_names()) handled.emplace_back(name);
  EXPECT_EQ(handled, listed);
}

TEST(McpLookup, IdBeforeNameAndNewestSameNameFirst) {
  fakes::FakeHost host;
  host.add_script(kA, "same", "newer");
  host.add_script(kB, "same", "older");
  host.add_script(kC, kA, "named like A's id");
  EXPECT_EQ(resolve<storage::ScriptKind>(host, "same")->id, kA);
  EXPECT_EQ(resolve<storage::ScriptKind>(host, kA)->id, kA);  // the id wins over kC's name
  // A UUID whose file is missing but which is a name finds that item.
  const std::string missing = "dddddddd-0000-4000-8000-000000000004";
  host.add_script(kC, missing, "x");
  host.script_index.back().name = missing;
  EXPECT_EQ(resolve<storage::ScriptKind>(host, missing)->id, kC);
  EXPECT_EQ(resolve<storage::ScriptKind>(host, "").error().message, "スクリプトが見つかりません: \"\"");
  EXPECT_EQ(resolve<storage::MacroKind>(host, "../x").error().message, "マクロが見つかりません: \"../x\"");
  // A damaged index fails a lookup by name but not by an existing id.
  host.index_error = "スクリプトインデックスの解析に失敗しました";
  EXPECT_EQ(resolve<storage::ScriptKind>(host, "same").error().message, "スクリプトインデックスの解析に失敗しました");
  EXPECT_TRUE(resolve<storage::ScriptKind>(host, kB));
}

TEST(McpStoreTools, ReplyTexts) {
  fakes::FakeHost host;
  EXPECT_EQ(run(host, "list_macros"), "マクロがありません");
  EXPECT_EQ(run(host, "list_scripts"), "スクリプトがありません");
  EXPECT_EQ(run(host, "get_execution_log"), "実行履歴はありません");
  EXPECT_EQ(run(host, "list_images"),
            "テンプレート画像がありません。UIの「テンプレート画像」パネルから登録してください。");

  using E = storage::MacroEvent;
  host.add_macro(
      kA, "login",
      {E::KeyDown{120, 13}, E::KeyUp{0, 255}, E::MouseMove{5, -5, 20}, E::MouseDown{1, storage::MouseButton::Middle},
       E::MouseUp{2}, E::Scroll{3, 100, 200, 0, -120}, E::Wait{1500}},
      "説明文");
  host.add_macro(kB, "empty");
  host.add_script(kC, "hello", "WAIT 200\nTYPE x");
  host.log = {{"run1", "script", "2026-01-02T03:04:05+00:00", "completed"},
              {"run2", "macro", "2026-01-01T00:00:00+00:00", "stopped"}};
  host.images = {{"A", "A.png"}, {"a.b", "a.b.png"}};

  EXPECT_EQ(run(host, "list_macros"),
            "- login (ID: " + kA + ", ステップ: 7件)\n- empty (ID: " + kB + ", ステップ: 0件)");
  EXPECT_EQ(run(host, "list_scripts"), "- hello (ID: " + kC + ")");
  EXPECT_EQ(run(host, "get_script", {{"name_or_id", "hello"}}), "# hello\n\n```\nWAIT 200\nTYPE x\n```");
  EXPECT_EQ(run(host, "get_macro", {{"name_or_id", kA}}), "# login\nID: " + kA +
                                                              "\n説明: 説明文\nステップ数: 7\n\nステップ一覧:\n"
                                                              "     1. KeyDown ENTER (delay: 120ms)\n"
                                                              "     2. KeyUp VK_255 (delay: 0ms)\n"
                                                              "     3. MouseMove (-5, 20) (delay: 5ms)\n"
                                                              "     4. MouseDown Middle (delay: 1ms)\n"
                                                              "     5. MouseUp Left (delay: 2ms)\n"
                                                              "     6. Scroll \u0394(0, -120) (delay: 3ms)\n"
                                                              "     7. Wait 1500ms");
  EXPECT_EQ(run(host, "get_macro", {{"name_or_id", "empty"}}),
            "# empty\nID: " + kB + "\nステップ数: 0\n\nステップ一覧:");
  EXPECT_EQ(run(host, "macro_to_script", {{"name_or_id", "login"}}),
            "マクロ \"login\" をSCRに変換しました。create_script または update_script で保存できます。\n\n```\n# login "
            "から変換\n```");
  EXPECT_EQ(run(host, "get_execution_log", {{"limit", 1}}), "[2026-01-02T03:04:05+00:00] SCRIPT run1 - completed");
  EXPECT_EQ(run(host, "get_execution_log"),
            "[2026-01-02T03:04:05+00:00] SCRIPT run1 - completed\n[2026-01-01T00:00:00+00:00] MACRO run2 - stopped");
  EXPECT_EQ(run(host, "get_execution_log", {{"limit", 0}}), "実行履歴はありません");
  EXPECT_EQ(run(host, "list_images"),
            "テンプレート画像 (2件):\n  - A (ファイル: A.png)\n  - a.b (ファイル: a.b.png)\n\n使用例: FIND_IMAGE "
            "<名前> bx by");
  EXPECT_EQ(run(host, "delete_macro", {{"name_or_id", "login"}}), "マクロ \"login\" を削除しました。");
  EXPECT_EQ(run(host, "get_macro", {{"name_or_id", "login"}}), "ERR:マクロが見つかりません: \"login\"");
  EXPECT_EQ(run(host, "delete_script", {{"name_or_id", kC}}), "スクリプト \"hello\" を削除しました。");
}

TEST(McpStoreTools, StepNumbersWidenPastFourDigits) {
  fakes::FakeHost host;
  host.add_macro(kA, "long", std::vector<storage::MacroEvent>(12345, storage::MacroEvent::Wait{1}));
  std::string text = run(host, "get_macro", {{"name_or_id", "long"}});
  EXPECT_TRUE(text.ends_with("\n  12345. Wait 1ms")) << text.substr(text.size() - 40);
  EXPECT_NE(text.find("\n  9999. Wait 1ms\n"), std::string::npos);
  EXPECT_NE(text.find("\n     1. Wait 1ms\n"), std::string::npos);
}

TEST(McpStoreTools, CreateAndUpdateChecks) {
  fakes::FakeHost host;
  std::string created = run(host, "create_script", {{"name", ""}, {"content", ""}});
  EXPECT_EQ(created, "スクリプト \"\" を作成しました (ID: 00000000-0000-4000-8000-000000000001)");
  run(host, "create_script", {{"name", "dup"}, {"content", "A"}});
  run(host, "create_script", {{"name", "dup"}, {"content", "B"}});
  EXPECT_EQ(resolve<storage::ScriptKind>(host, "dup")->content, "B");

  EXPECT_TRUE(run(host, "create_script", {{"name", "x"}, {"content", std::string(524288, 'a')}})
                  .starts_with("スクリプト \"x\" を作成しました"));
  EXPECT_EQ(run(host, "create_script", {{"name", "x"}, {"content", std::string(524289, 'a')}}),
            "ERR:スクリプトのサイズが上限（512KB）を超えています");
  EXPECT_EQ(run(host, "create_script", {{"name", "x"}, {"content", "ok\nBAD\nok\nok\nBAD"}}),
            "ERR:構文エラー:\n行 2: 不明なコマンド\n行 5: 不明なコマンド");
  // Syntax is checked before the lookup.
  EXPECT_EQ(run(host, "update_script", {{"name_or_id", "nobody"}, {"content", "BAD"}}),
            "ERR:構文エラー:\n行 1: 不明なコマンド");
  EXPECT_EQ(run(host, "update_script", {{"name_or_id", "nobody"}, {"content", "ok"}}),
            "ERR:スクリプトが見つかりません: \"nobody\"");
  EXPECT_EQ(run(host, "update_script", {{"name_or_id", "dup"}, {"content", "C"}}), "スクリプト \"dup\" を更新しました");
  EXPECT_EQ(resolve<storage::ScriptKind>(host, "dup")->content, "C");
}

TEST(McpRunTools, BusyRuleStartTextsAndStatus) {
  fakes::FakeHost host;
  auto& runs = host.run_control;
  host.add_macro(kA, "m");
  host.add_script(kB, "s", "ok");
  host.add_script(kC, "broken", "ok\nok\nBAD\nok\nok\nok\nBAD");
  const std::string busy = "ERR:" + std::string(kBusyText);

  EXPECT_EQ(run(host, "get_status"),
            "状態: idle\n- 記録中: いいえ\n- マクロ再生中: いいえ\n- スクリプト実行中: いいえ");
  EXPECT_EQ(run(host, "run_macro", {{"name_or_id", kA}, {"speed", 25}, {"loop_count", 0}}),
            "マクロ \"m\" の再生を開始しました。");
  EXPECT_EQ(run(host, "run_script", {{"name_or_id", "s"}}),
            "スクリプト \"s\" の実行を開始しました。完了後はget_execution_logで結果を確認できます。");
  EXPECT_EQ(runs.started, (std::vector<std::string>{"macro:m:10.000000:0", "script:s:1.000000:1"}));
  EXPECT_EQ(run(host, "run_script", {{"name_or_id", "broken"}}), "ERR:行 3: 不明なコマンド\n行 7: 不明なコマンド");

  runs.scripting = true;
  EXPECT_EQ(run(host, "run_macro", json::object()), "ERR:name_or_id required");
  EXPECT_EQ(run(host, "run_macro", {{"name_or_id", "m"}}), busy);
  runs.scripting = false;
  runs.playing = true;
  EXPECT_EQ(run(host, "run_script", {{"name_or_id", "s"}}), busy);
  runs.recording = true;
  EXPECT_EQ(run(host, "get_status"),
            "状態: recording\n- 記録中: はい\n- マクロ再生中: はい\n- スクリプト実行中: いいえ");
  runs.playing = false;
  EXPECT_EQ(run(host, "run_macro", {{"name_or_id", "m"}}),
            "マクロ \"m\" の再生を開始しました。");  // recording is no obstacle

  // A starter that lost its claim is reported as busy, not as started.
  runs.lose_claim = true;
  EXPECT_EQ(run(host, "run_macro", {{"name_or_id", "m"}}), busy);
  EXPECT_EQ(run(host, "run_script", {{"name_or_id", "s"}}), busy);

  runs.player_paused = true;
  runs.script_paused = true;
  EXPECT_EQ(run(host, "stop_playback"), "実行を停止しました。");
  EXPECT_TRUE(runs.player_stop && runs.script_stop);
  EXPECT_FALSE(runs.player_paused || runs.script_paused);
}

TEST(McpRunTools, WaitForCompletionOnVirtualTime) {
  velistra::platform::sim::VirtualClock clock;
  fakes::FakeHost host;
  host.clock_ = &clock;
  auto& runs = host.run_control;

  auto start = clock.elapsed();
  EXPECT_EQ(run(host, "wait_for_completion"), "実行中のスクリプト・マクロはありません（アイドル状態）");
  EXPECT_GE(clock.elapsed() - start, std::chrono::seconds(3));

  runs.playing = true;
  EXPECT_EQ(run(host, "wait_for_completion", {{"timeout_ms", 0}}),
            "タイムアウト（0ms）。stop_playbackで停止できます。");
  EXPECT_EQ(run(host, "wait_for_completion", {{"timeout_ms", 999999}}),
            "タイムアウト（300000ms）。stop_playbackで停止できます。");
  EXPECT_EQ(run(host, "wait_for_completion", {{"timeout_ms", 1200}}),
            "タイムアウト（1200ms）。stop_playbackで停止できます。");

  // The run ends 2 s into the wait: the wait polls every 500 ms.
  std::thread ender([&] {
    clock.sleep_for(std::chrono::milliseconds(2000));
    runs.playing = false;
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  std::string done = run(host, "wait_for_completion");
  ender.join();
  EXPECT_TRUE(done == "実行完了（経過: 2000ms）" || done == "実行完了（経過: 2500ms）") << done;

  // The run waited for ends 2 s in and a scheduled script run starts at once,
  // then a new playback: the wait ends with the run it waited for.
  for (auto* next : {&runs.script_runs, &runs.player_runs}) {
    runs.playing = true;
    std::thread handover([&] {
      clock.sleep_for(std::chrono::milliseconds(2000));
      ++*next;
      runs.scripting = next == &runs.script_runs;
      runs.playing = next == &runs.player_runs;
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    done = run(host, "wait_for_completion", {{"timeout_ms", 10000}});
    handover.join();
    EXPECT_TRUE(done == "実行完了（経過: 2000ms）" || done == "実行完了（経過: 2500ms）") << done;
    runs.scripting = false;
  }
}

TEST(McpScreenAndReference, CaptureScreenImageItemAndReferenceBytes) {
  fakes::FakeHost host;
  auto r = call_tool(host, "capture_screen", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump().substr(0, 21), R"({"content":[{"data":")");
  const json& item = (*r)["content"][0];
  EXPECT_EQ(item["mimeType"], "image/png");
  EXPECT_EQ(item["type"], "image");
  auto png = velistra::base64_decode(item["data"].get<std::string>());
  ASSERT_TRUE(png);
  auto decoded = velistra::png_decode_rgba(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->rgba, host.screen.rgba);

  host.screen.rgba.resize(7);
  EXPECT_EQ(call_tool(host, "capture_screen", json::object()).error().message, "画像データの構築に失敗しました");

#ifdef _WIN32
  std::ifstream in(std::string(VELISTRA_MCP_GOLDEN) + "/scr_reference_win32.md", std::ios::binary);
#else
  std::ifstream in(std::string(VELISTRA_MCP_GOLDEN) + "/scr_reference.md", std::ios::binary);
#endif
  std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(scr_reference_text(), golden);
  auto ref = call_tool(host, "get_scr_reference", json::object());
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->dump(), R"({"content":[{"text":)" + json(golden).dump() + R"(,"type":"text"}]})");
}

// The reference is what agents learn the language from: its examples must
// run as written here, so they parse, press a modifier only as KEY_DOWN /
// KEY_UP around the key it modifies, and nothing tells of another platform.
TEST(McpReference, ExamplesParseAndHoldModifiersAroundTheirKey) {
  const std::string& ref = scr_reference_text();
#ifdef _WIN32
  for (const char* other : {"Linux", "X11", "zenity", "Tesseract", "tesseract", "$HOME", "XDG"})
#else
  for (const char* other : {"Windows", "%APPDATA%", "USERPROFILE"})
#endif
    EXPECT_EQ(ref.find(other), std::string::npos) << other;
  std::vector<std::string> examples;
  std::size_t at = 0;
  while ((at = ref.find("### 例", at)) != std::string::npos) {
    const std::size_t body = ref.find('\n', at) + 1;
    const std::size_t end = ref.find("\n\n", body);
    examples.push_back(ref.substr(body, end - body));
    at = end;
  }
  const std::size_t fence = ref.find("```\n") + 4;
  examples.push_back(ref.substr(fence, ref.find("```", fence) - fence));
  ASSERT_EQ(examples.size(), 5u);
  for (const std::string& example : examples) {
    auto parsed = velistra::script::parse_script(example);
    EXPECT_TRUE(parsed) << example;
    for (const char* alone : {"KEY CTRL\n", "KEY SHIFT\n", "KEY ALT\n", "KEY WIN\n"})
      EXPECT_EQ(example.find(alone), std::string::npos) << example;
  }
}
