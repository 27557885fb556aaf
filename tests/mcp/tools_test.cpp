// The dispatcher, its argument rules, the lookups and the reply texts, on
// the real stores, parser and runners of a test program.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/png.h"
#include "mcp/catalogue.h"
#include "mcp/test_program.h"
#include "mcp/tools.h"
#include "platform/sim/virtual_clock.h"
#include "script/parser/parser.h"
#include "storage/uuid.h"

using namespace velistra::mcp;
namespace storage = velistra::storage;
using nlohmann::json;

namespace {

// Fixed ids in the form of version 4 UUIDs, so the expected replies can be written out whole.
const std::string kA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kB = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kC = "cccccccc-0000-4000-8000-000000000003";

// Used for the item whose name is itself a UUID.
const std::string kD = "dddddddd-0000-4000-8000-000000000004";

using velistra::mcp::testing::TestProgram;

// The parser's answer to a WAIT without its time.
const std::string kWaitError = "引数が無効です: '' (正しい形式: WAIT <ミリ秒>)";
}  // namespace

TEST(McpArguments, NormalisationTable) {
  // One set of arguments and the values that must come out of every reader that knows them; loops
  // = 0 stands for an endless run.
  struct Case {
    json args;
    double speed;
    std::uint32_t loops;
    std::uint64_t limit;
    std::uint64_t timeout;
  };
  // A value of the wrong type, or arguments that aren't an object, give the defaults 1.0, 1, 10
  // and 30000. Speed is held between 0.1 and 10.0, limit to at most 100 and the timeout to at most
  // 300000. loop_count keeps its low 32 bits, so 4294967301, which is 2^32 + 5, becomes 5 and
  // 4294967296 becomes 0; a negative or fractional-type number such as 2.0 counts as not given.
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
    // Prints the arguments with each failure in this scope, as the table rows have no names.
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(tool_args::GetExecutionLog::read(c.args).limit, c.limit);
    EXPECT_EQ(tool_args::WaitForCompletion::read(c.args).timeout_ms, c.timeout);
    // The run tools read their item's name first.
    json named = c.args.is_object() ? c.args : json::object();
    named["name_or_id"] = "x";
    auto script = tool_args::RunScript::read(named);
    auto macro = tool_args::RunMacro::read(named);
    // Both readers can come back empty, so this must hold before they are dereferenced.
    ASSERT_TRUE(script && macro);
    EXPECT_DOUBLE_EQ(script->speed, c.speed);
    EXPECT_DOUBLE_EQ(macro->speed, c.speed);
    EXPECT_EQ(script->loop_count, c.loops);
    EXPECT_EQ(macro->loop_count, c.loops);
  }
  // Each ordered comparison with NaN is false, so a plain clamp would let it through; it has to
  // end at the lower bound.
  EXPECT_DOUBLE_EQ(tool_args::RunScript::read({{"name_or_id", "x"}, {"speed", NAN}})->speed, 0.1);
  // An empty text is a given value, while a number or null counts as missing. That is why a lookup
  // of "" answers "not found" and not "required".
  EXPECT_EQ(text_argument({{"name_or_id", ""}}, "name_or_id"), "");
  EXPECT_EQ(text_argument({{"name_or_id", 5}}, "name_or_id"), std::nullopt);
  EXPECT_EQ(text_argument({{"name_or_id", nullptr}}, "name_or_id"), std::nullopt);
}

TEST(McpDispatcher, UnknownNamesAndMissingArguments) {
  TestProgram program;
  // Names are compared exactly: no case folding, no hyphen for an underscore, no trimming.
  for (std::string name : {"List_macros", "list-macros", "list_macros ", ""}) {
    EXPECT_EQ(program.run(name), "ERR:Unknown tool: " + name);
  }
  for (std::string tool :
       {"get_script", "get_macro", "macro_to_script", "delete_macro", "delete_script", "run_macro", "run_script"}) {
    // The number is not converted to "5"; it gets the reply for a missing argument.
    EXPECT_EQ(program.run(tool, {{"name_or_id", 5}}), "ERR:name_or_id required") << tool;
  }
  EXPECT_EQ(program.run("create_script", {{"content", "x"}}), "ERR:name required");
  EXPECT_EQ(program.run("create_script", {{"name", "x"}}), "ERR:content required");
  // No script "x" exists here, so this also shows that arguments are checked before the lookup.
  EXPECT_EQ(program.run("update_script", {{"name_or_id", "x"}}), "ERR:content required");
  EXPECT_EQ(program.run("get_script", json::array()), "ERR:name_or_id required");
}

// Comparing whole vectors catches a missing, an extra and a misplaced handler at once.
TEST(McpDispatcher, EveryCatalogueToolHasItsHandlerInCatalogueOrder) {
  std::vector<std::string> listed;
  for (const auto& tool : build_tools_list()) listed.push_back(tool["name"].get<std::string>());
  std::vector<std::string> handled;
  for (auto name : tool_names()) handled.emplace_back(name);
  EXPECT_EQ(handled, listed);
}

TEST(McpLookup, IdBeforeNameAndNewestSameNameFirst) {
  TestProgram program;
  const auto& app = program.app;
  // kC carries kA's id as its name, so the same text leads to kA when read as an id and to kC when
  // read as a name.
  program.add_script(kC, kA, "named like A's id");
  program.add_script(kB, "same", "older");
  // Added after kB under the same name, so a lookup by name has to give this one.
  program.add_script(kA, "same", "newer");
  EXPECT_EQ(resolve<storage::ScriptKind>(app, "same")->id, kA);
  EXPECT_EQ(resolve<storage::ScriptKind>(app, kA)->id, kA);  // the id wins over kC's name
  // A UUID whose file is missing but which is a name finds that item.
  const std::string missing = "eeeeeeee-0000-4000-8000-000000000005";
  program.add_script(kD, missing, "x");
  EXPECT_EQ(resolve<storage::ScriptKind>(app, missing)->id, kD);
  // Whatever was asked for comes back quoted and unchanged, even when it is empty or looks like a
  // path.
  EXPECT_EQ(resolve<storage::ScriptKind>(app, "").error().message, "スクリプトが見つかりません: \"\"");
  EXPECT_EQ(resolve<storage::MacroKind>(app, "../x").error().message, "マクロが見つかりません: \"../x\"");
  // A damaged index fails a lookup by name but not by an existing id.
  storage::testing::write_text(program.data() / "scripts" / "index.json", "{ broken");
  EXPECT_EQ(resolve<storage::ScriptKind>(app, "same").error().message, "スクリプトインデックスの解析に失敗しました");
  EXPECT_TRUE(resolve<storage::ScriptKind>(app, kB));
}

TEST(McpStoreTools, ReplyTexts) {
  TestProgram program;
  EXPECT_EQ(program.run("list_macros"), "マクロがありません");
  EXPECT_EQ(program.run("list_scripts"), "スクリプトがありません");
  EXPECT_EQ(program.run("get_execution_log"), "実行履歴はありません");
  EXPECT_EQ(program.run("list_images"),
            "テンプレート画像がありません。UIの「テンプレート画像」パネルから登録してください。");

  using E = storage::MacroEvent;
  program.add_macro(kB, "empty");
  // The first number of each event is its delay. Key code 13 prints as ENTER, while 255 has no
  // name and prints in hex. MouseUp is given no button and prints Left. Of the scroll's numbers
  // the reply shows 0 and -120 and leaves out 100 and 200.
  program.add_macro(
      kA, "login",
      {E::KeyDown{120, 13}, E::KeyUp{0, 255}, E::MouseMove{5, -5, 20}, E::MouseDown{1, storage::MouseButton::Middle},
       E::MouseUp{2}, E::Scroll{3, 100, 200, 0, -120}, E::Wait{1500}},
      "説明文");
  program.add_script(kC, "hello", "WAIT 200\nTYPE x");
  const auto& log = program.storage().log();
  ASSERT_TRUE(log.append({"2", "run2", "macro", "2026-01-01T00:00:00+00:00", "stopped"}));
  // This entry is appended later and stamped later than the one above, and it must come first in
  // the reply.
  ASSERT_TRUE(log.append({"1", "run1", "script", "2026-01-02T03:04:05+00:00", "completed"}));
  // One opaque black pixel, four bytes for red, green, blue and alpha.
  const std::vector<std::uint8_t> pixel{0, 0, 0, 255};
  const auto png = velistra::png_encode_rgba(1, 1, pixel);
  ASSERT_TRUE(png);
  for (const char* name : {"a.b", "A"})
    ASSERT_TRUE(program.storage().images().save(name, std::string(png->begin(), png->end())));

  // The macro added last is listed first, and the step count comes with each name.
  EXPECT_EQ(program.run("list_macros"),
            "- login (ID: " + kA + ", ステップ: 7件)\n- empty (ID: " + kB + ", ステップ: 0件)");
  EXPECT_EQ(program.run("list_scripts"), "- hello (ID: " + kC + ")");
  EXPECT_EQ(program.run("get_script", {{"name_or_id", "hello"}}), "# hello\n\n```\nWAIT 200\nTYPE x\n```");
  // An id works where a name does. Numbers are right-aligned to four digits after two spaces, and
  // the last step has no line break after it.
  EXPECT_EQ(program.run("get_macro", {{"name_or_id", kA}}), "# login\nID: " + kA +
                                                                "\n説明: 説明文\nステップ数: 7\n\nステップ一覧:\n"
                                                                "     1. KeyDown ENTER (delay: 120ms)\n"
                                                                "     2. KeyUp VK_0xFF (delay: 0ms)\n"
                                                                "     3. MouseMove (-5, 20) (delay: 5ms)\n"
                                                                "     4. MouseDown Middle (delay: 1ms)\n"
                                                                "     5. MouseUp Left (delay: 2ms)\n"
                                                                "     6. Scroll \u0394(0, -120) (delay: 3ms)\n"
                                                                "     7. Wait 1500ms");
  // Without a description its line is left out altogether, and the list of steps ends at its
  // heading.
  EXPECT_EQ(program.run("get_macro", {{"name_or_id", "empty"}}),
            "# empty\nID: " + kB + "\nステップ数: 0\n\nステップ一覧:");
  // Only the head of the reply is pinned down here, up to the comment naming the source macro; the
  // converted steps are not compared.
  EXPECT_TRUE(program.run("macro_to_script", {{"name_or_id", "login"}})
                  .starts_with("マクロ \"login\" をSCRに変換しました。create_script または update_script "
                               "で保存できます。\n\n```\n# login から変換\n"));
  EXPECT_EQ(program.run("get_execution_log", {{"limit", 1}}), "[2026-01-02T03:04:05+00:00] SCRIPT run1 - completed");
  EXPECT_EQ(program.run("get_execution_log"),
            "[2026-01-02T03:04:05+00:00] SCRIPT run1 - completed\n[2026-01-01T00:00:00+00:00] MACRO run2 - stopped");
  // Zero is a real limit and not a request for the default: two entries exist, yet the reply is
  // that of an empty log.
  EXPECT_EQ(program.run("get_execution_log", {{"limit", 0}}), "実行履歴はありません");
  // The images were saved in the order a.b, A and are listed the other way round. The dot in "a.b"
  // is part of the name, so .png is added and replaces nothing.
  EXPECT_EQ(program.run("list_images"),
            "テンプレート画像 (2件):\n  - A (ファイル: A.png)\n  - a.b (ファイル: a.b.png)\n\n使用例: FIND_IMAGE "
            "<名前> bx by");
  EXPECT_EQ(program.run("delete_macro", {{"name_or_id", "login"}}), "マクロ \"login\" を削除しました。");
  EXPECT_EQ(program.run("get_macro", {{"name_or_id", "login"}}), "ERR:マクロが見つかりません: \"login\"");
  // Deleted by id, but the reply still gives the name.
  EXPECT_EQ(program.run("delete_script", {{"name_or_id", kC}}), "スクリプト \"hello\" を削除しました。");
  EXPECT_EQ(program.run("list_scripts"), "スクリプトがありません");
}

TEST(McpStoreTools, StepNumbersWidenPastFourDigits) {
  TestProgram program;
  program.add_macro(kA, "long", std::vector<storage::MacroEvent>(12345, storage::MacroEvent::Wait{1}));
  // Padding is a minimum width and cuts nothing off. Step 1 takes five spaces, 9999 takes two, and
  // 12345 keeps these two and grows one place to the right.
  std::string text = program.run("get_macro", {{"name_or_id", "long"}});
  EXPECT_TRUE(text.ends_with("\n  12345. Wait 1ms")) << text.substr(text.size() - 40);
  EXPECT_NE(text.find("\n  9999. Wait 1ms\n"), std::string::npos);
  EXPECT_NE(text.find("\n     1. Wait 1ms\n"), std::string::npos);
}

TEST(McpStoreTools, CreateAndUpdateChecks) {
  TestProgram program;
  const auto& app = program.app;
  // An empty name and an empty script are both accepted; only a missing argument is refused.
  const std::string created = program.run("create_script", {{"name", ""}, {"content", ""}});
  const std::string made = "スクリプト \"\" を作成しました (ID: ";
  ASSERT_TRUE(created.starts_with(made) && created.ends_with(")")) << created;
  // Cuts the id out between the fixed beginning and the closing bracket. For a 36-character id the
  // reply is made.size() + 37 long, and taking off made.size() and 1 leaves 36.
  const std::string id = created.substr(made.size(), created.size() - made.size() - 1);
  EXPECT_TRUE(storage::validate_uuid_id(id)) << id;
  EXPECT_EQ(resolve<storage::ScriptKind>(app, id)->content, "");
  program.run("create_script", {{"name", "dup"}, {"content", "WAIT 1"}});
  // Creating never replaces a script of the same name: both exist, and the lookup gives the newer
  // one.
  program.run("create_script", {{"name", "dup"}, {"content", "WAIT 2"}});
  EXPECT_EQ(resolve<storage::ScriptKind>(app, "dup")->content, "WAIT 2");

  // 512 × 1024 = 524288 bytes is still allowed, and the next case, one byte longer, is refused.
  EXPECT_TRUE(program.run("create_script", {{"name", "x"}, {"content", std::string(524288, '#')}})
                  .starts_with("スクリプト \"x\" を作成しました"));
  EXPECT_EQ(program.run("create_script", {{"name", "x"}, {"content", std::string(524289, '#')}}),
            "ERR:スクリプトのサイズが上限（512KB）を超えています");
  // Lines count from 1, and every bad line is reported, not just the first.
  EXPECT_EQ(program.run("create_script", {{"name", "x"}, {"content", "WAIT 1\nWAIT\nWAIT 1\nWAIT 1\nWAIT"}}),
            "ERR:構文エラー:\n行 2: " + kWaitError + "\n行 5: " + kWaitError);
  // Syntax is checked before the lookup.
  EXPECT_EQ(program.run("update_script", {{"name_or_id", "nobody"}, {"content", "WAIT"}}),
            "ERR:構文エラー:\n行 1: " + kWaitError);
  EXPECT_EQ(program.run("update_script", {{"name_or_id", "nobody"}, {"content", "WAIT 1"}}),
            "ERR:スクリプトが見つかりません: \"nobody\"");
  // The name fits two scripts; the one updated is the one resolve finds, which the check below
  // reads back.
  EXPECT_EQ(program.run("update_script", {{"name_or_id", "dup"}, {"content", "WAIT 3"}}),
            "スクリプト \"dup\" を更新しました");
  EXPECT_EQ(resolve<storage::ScriptKind>(app, "dup")->content, "WAIT 3");
}

TEST(McpRunTools, BusyRuleStartTextsAndStatus) {
  TestProgram program;
  // A reference to the live state, so the flags set below are the ones the tools look at.
  auto& st = program.app.state;
  program.add_macro(kA, "m", {storage::MacroEvent::Wait{200}});
  program.add_script(kB, "s", "WAIT 1");
  program.add_script(kC, "broken", "WAIT 1\nWAIT 1\nWAIT\nWAIT 1\nWAIT 1\nWAIT 1\nWAIT");
  const std::string busy = "ERR:" + std::string(kBusyText);

  EXPECT_EQ(program.run("get_status"),
            "状態: idle\n- 記録中: いいえ\n- マクロ再生中: いいえ\n- スクリプト実行中: いいえ");
  // Endless, at the fastest speed: it goes on until it is stopped.
  EXPECT_EQ(program.run("run_macro", {{"name_or_id", kA}, {"speed", 25}, {"loop_count", 0}}),
            "マクロ \"m\" の再生を開始しました。");
  // The flag is up as soon as the reply is there, so a second start can't slip in between.
  EXPECT_TRUE(st.player.running);
  ASSERT_TRUE(st.player.item());
  EXPECT_EQ(st.player.item()->name, "m");
  EXPECT_EQ(program.run("run_script", {{"name_or_id", "s"}}), busy);
  EXPECT_EQ(program.run("stop_playback"), "実行を停止しました。");
  // Stopping only asks the run to end. The next start would be answered as busy if the runner were
  // still claimed, so the end is awaited first.
  ASSERT_TRUE(program.runs_end());
  EXPECT_EQ(program.shell.payloads("playback_stopped").back(), "m");
  EXPECT_EQ(program.run("run_script", {{"name_or_id", "s"}}),
            "スクリプト \"s\" の実行を開始しました。完了後はget_execution_logで結果を確認できます。");
  ASSERT_TRUE(program.runs_end());
  EXPECT_EQ(program.shell.payloads("script_stopped").back(), "s");
  EXPECT_EQ(program.run("run_script", {{"name_or_id", "broken"}}), "ERR:行 3: " + kWaitError + "\n行 7: " + kWaitError);

  // From here the flags are set by hand, with no run behind them, to try each busy state by
  // itself.
  st.script.running = true;
  // The missing argument is reported even while a script runs, so arguments are checked before the
  // busy rule.
  EXPECT_EQ(program.run("run_macro", json::object()), "ERR:name_or_id required");
  EXPECT_EQ(program.run("run_macro", {{"name_or_id", "m"}}), busy);
  st.script.running = false;
  st.player.running = true;
  // The rule works across kinds: a running script blocks macros, and a running macro blocks
  // scripts.
  EXPECT_EQ(program.run("run_script", {{"name_or_id", "s"}}), busy);
  st.recorder.active = true;
  // The first line names a single state and recording wins over playback, while the lines below
  // show both flags.
  EXPECT_EQ(program.run("get_status"),
            "状態: recording\n- 記録中: はい\n- マクロ再生中: はい\n- スクリプト実行中: いいえ");
  // Has to be lowered first, or the macro start below would be refused for the playback and would
  // say nothing about recording.
  st.player.running = false;
  EXPECT_EQ(program.run("run_macro", {{"name_or_id", "m"}}),
            "マクロ \"m\" の再生を開始しました。");  // recording is no obstacle
  ASSERT_TRUE(program.runs_end());
  st.recorder.active = false;

  // A starter that finds its runner claimed (a run started while the file
  // was read) is answered as busy, not as started.
  auto macro = resolve<storage::MacroKind>(program.app, "m");
  auto script = resolve<storage::ScriptKind>(program.app, "s");
  ASSERT_TRUE(macro && script);
  st.player.running = true;
  st.script.running = true;
  // Calls the starter directly, past the tool's own busy check, with speed 1.0 and one loop.
  EXPECT_EQ(KindTools<storage::MacroKind>::start(program.app, *macro, 1.0, 1).error().message, kBusyText);
  EXPECT_EQ(KindTools<storage::ScriptKind>::start(program.app, *script, 1.0, 1).error().message, kBusyText);

  st.player.paused = true;
  st.script.paused = true;
  EXPECT_EQ(program.run("stop_playback"), "実行を停止しました。");
  // One stop reaches both runners and also lifts the pause of each.
  EXPECT_TRUE(st.player.stop_requested && st.script.stop_requested);
  EXPECT_FALSE(st.player.paused || st.script.paused);
  // No thread will lower these flags, since no run was started, so the test does it before the
  // program goes.
  st.player.running = false;
  st.script.running = false;
}

TEST(McpRunTools, WaitForCompletionOnVirtualTime) {
  TestProgram program(TestProgram::Time::Virtual);
  auto& clock = program.desktop.clock();
  auto& player = program.app.state.player;
  auto& script = program.app.state.script;

  auto start = clock.elapsed();
  EXPECT_EQ(program.run("wait_for_completion"), "実行中のスクリプト・マクロはありません（アイドル状態）");
  // With nothing running the tool doesn't answer at once: at least 3 s of virtual time pass before
  // it says idle.
  EXPECT_GE(clock.elapsed() - start, std::chrono::seconds(3));

  // Set by hand and never lowered until the ender thread below, so the next three waits can only
  // time out. The reply gives the timeout after clamping, 300000 for 999999, and 1200 is kept
  // though it is no multiple of the polling step.
  player.running = true;
  EXPECT_EQ(program.run("wait_for_completion", {{"timeout_ms", 0}}),
            "タイムアウト（0ms）。stop_playbackで停止できます。");
  EXPECT_EQ(program.run("wait_for_completion", {{"timeout_ms", 999999}}),
            "タイムアウト（300000ms）。stop_playbackで停止できます。");
  EXPECT_EQ(program.run("wait_for_completion", {{"timeout_ms", 1200}}),
            "タイムアウト（1200ms）。stop_playbackで停止できます。");

  // The run ends 2 s into the wait: the wait polls every 500 ms.
  std::thread ender([&] {
    clock.sleep_for(std::chrono::milliseconds(2000));
    player.running = false;
  });
  // The ender must be asleep on the clock before the wait starts. Otherwise its 2 s would begin at
  // some later virtual time and the elapsed time below would not be predictable.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  std::string done = program.run("wait_for_completion");
  ender.join();
  // The ender wakes at 2000 ms, exactly when a poll is due. If the poll goes first it still sees
  // the run and the next one, at 2500 ms, reports the end.
  EXPECT_TRUE(done == "実行完了（経過: 2000ms）" || done == "実行完了（経過: 2500ms）") << done;

  // The run waited for ends 2 s in and a scheduled script run starts at once,
  // then a new playback: the wait ends with the run it waited for.
  for (auto* next : {&script.claims, &player.claims}) {
    player.running = true;
    std::thread handover([&] {
      clock.sleep_for(std::chrono::milliseconds(2000));
      // In the second round player.running is true before and after the handover, so the raised
      // claim count is the only sign that this is another run.
      ++*next;
      script.running = next == &script.claims;
      player.running = next == &player.claims;
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    done = program.run("wait_for_completion", {{"timeout_ms", 10000}});
    handover.join();
    EXPECT_TRUE(done == "実行完了（経過: 2000ms）" || done == "実行完了（経過: 2500ms）") << done;
    script.running = false;
  }
  // The second round leaves the player flag up, as its new playback is only a flag.
  player.running = false;
}

TEST(McpScreenAndReference, CaptureScreenImageItemAndReferenceBytes) {
  TestProgram program(TestProgram::Time::Real, {2, 1});
  // Red on the left and blue on the right: a swap of channels or of pixels would show in the
  // decoded bytes.
  program.desktop.fill_rect(0, 0, 1, 1, {255, 0, 0});
  program.desktop.fill_rect(1, 0, 1, 1, {0, 0, 255});
  auto r = program.call("capture_screen");
  ASSERT_TRUE(r) << r.error().message;
  // The compared beginning is 21 characters long. nlohmann::json sorts object keys, so "data"
  // comes before "mimeType" and "type".
  EXPECT_EQ(r->dump().substr(0, 21), R"({"content":[{"data":")");
  const json& item = (*r)["content"][0];
  EXPECT_EQ(item["mimeType"], "image/png");
  EXPECT_EQ(item["type"], "image");
  auto png = velistra::base64_decode(item["data"].get<std::string>());
  ASSERT_TRUE(png);
  auto decoded = velistra::png_decode_rgba(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  // The screen colours have no alpha, and the picture comes out fully opaque.
  EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

  // An image with fewer pixels than its size says is not sent.
  EXPECT_EQ(image_result(velistra::RgbaImage{2, 1, std::vector<std::uint8_t>(7)}).error().message,
            "画像データの構築に失敗しました");
  // The capture's own error text has to reach the caller unchanged.
  program.desktop.fail_screen("GetDC 失敗");
  EXPECT_EQ(program.call("capture_screen").error().message, "GetDC 失敗");

#ifdef _WIN32
  std::ifstream in(std::string(VELISTRA_MCP_GOLDEN) + "/scr_reference_win32.md", std::ios::binary);
#else
  std::ifstream in(std::string(VELISTRA_MCP_GOLDEN) + "/scr_reference.md", std::ios::binary);
#endif
  std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A golden file that can't be opened reads as empty; stopping here shows that cause instead of a
  // long text difference.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(scr_reference_text(), golden);
  auto ref = program.call("get_scr_reference");
  ASSERT_TRUE(ref);
  // dump writes the golden text as a JSON string with its escapes, so only the frame around it is
  // spelled out here.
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
  // Each example runs from the line after its heading to the next blank line, and the search goes
  // on from there. If no blank line follows, end is npos: the example takes the rest of the text
  // and the next find ends the loop.
  while ((at = ref.find("### 例", at)) != std::string::npos) {
    const std::size_t body = ref.find('\n', at) + 1;
    const std::size_t end = ref.find("\n\n", body);
    examples.push_back(ref.substr(body, end - body));
    at = end;
  }
  // The 4 skips the three backticks and their line break, so the block starts with its first
  // script line.
  const std::size_t fence = ref.find("```\n") + 4;
  examples.push_back(ref.substr(fence, ref.find("```", fence) - fence));
  // Four headed examples and the fenced one. Without the count, a changed heading would leave the
  // loop below with nothing to check.
  ASSERT_EQ(examples.size(), 5u);
  for (const std::string& example : examples) {
    auto parsed = velistra::script::parse_script(example);
    EXPECT_TRUE(parsed) << example;
    // The text KEY CTRL does not occur inside KEY_DOWN CTRL, so only a modifier pressed by itself
    // is caught.
    for (const char* alone : {"KEY CTRL\n", "KEY SHIFT\n", "KEY ALT\n", "KEY WIN\n"})
      EXPECT_EQ(example.find(alone), std::string::npos) << example;
  }
}
