// Variables, arithmetic, IF, LOOP, BREAK, TRY, ERROR, CALL and PLAY.
#include <cmath>

#include "script/executor/executor.h"
#include "script/executor/screen_ops.h"
#include "executor_fixture.h"

namespace velistra::script::testing {
namespace {

using platform::sim::SynthRecord;
namespace sim = platform::sim;

// The fixture's variables, library, clock and desktop last for one test, so what one run() leaves
// behind is seen by the next unless the test clears it.
class CoreTest : public ExecFixture {};

TEST_F(CoreTest, ArithmeticTreatsAbsentVariablesAsZero) {
  struct Case {
    const char* script;
    const char* var;
    double expected;
  };
  // MUL and DIV on an absent variable still create it, with 0. The product 0.1 * 3 is compared
  // with the same floating-point product, as it isn't exactly 0.3.
  const Case cases[] = {
      {"ADD c 1", "c", 1},
      {"MUL c 2", "c", 0},
      {"SUB c 2.5", "c", -2.5},
      {"DIV x 0.5", "x", 0},
      {"SET x 7\nDIV x 2", "x", 3.5},
      {"SET x 0.1\nMUL x 3", "x", 0.1 * 3},
      {"SET x inf\nADD x 1", "x", INFINITY},
  };
  for (const Case& c : cases) {
    numbers.clear();
    EXPECT_TRUE(run(c.script).is_continue()) << c.script;
    EXPECT_EQ(numbers.at(c.var), c.expected) << c.script;
  }
}

TEST_F(CoreTest, DivisionByZeroFailsAndKeepsTheVariable) {
  // -0 compares equal to zero, so it must be refused like 0.
  for (const char* zero : {"0", "-0"}) {
    numbers = {{"x", 5}};
    const ExecFlow r = run(std::string("DIV x ") + zero);
    EXPECT_EQ(r, ExecFlow::error("DIV: ゼロ除算エラー (変数: x)"));
    EXPECT_EQ(numbers.at("x"), 5);
  }
  numbers = {{"x", 5}};
  EXPECT_TRUE(run("DIV x nan").is_continue());  // NaN is not zero
  EXPECT_TRUE(std::isnan(numbers.at("x")));
}

TEST_F(CoreTest, IfComparesWithAnAbsoluteEpsilon) {
  struct Case {
    const char* setup;
    const char* cond;
    bool holds;
  };
  // The tolerance is a fixed amount and doesn't grow with the operands: 0.1 * 3 misses 0.3 by
  // about 6e-17 and counts as equal, while 1000.1 - 1000 misses 0.1 by about 2e-14 and doesn't.
  // With NaN, == and != are both false, so != can't be written as the negation of ==.
  const Case cases[] = {
      {"SET x 0.1\nMUL x 3", "x == 0.3", true},
      {"SET x 1000.1\nSUB x 1000", "x == 0.1", false},
      {"SET x 1000.1\nSUB x 1000", "x != 0.1", true},
      {"SET n nan", "n == 1", false},
      {"SET n nan", "n != 1", false},
      {"SET n nan", "n < 1", false},
      {"SET x 2", "x >= 2", true},
      {"SET x 2", "x > 2", false},
      {"SET x 2", "x <= 2", true},
      {"", "absent == 0", true},
  };
  for (const Case& c : cases) {
    numbers.clear();
    const std::string script = std::string(c.setup) + "\nIF " + c.cond + "\nSET r 1\nELSE\nSET r 2\nENDIF";
    ASSERT_TRUE(run(script).is_continue()) << script;
    EXPECT_EQ(numbers.at("r"), c.holds ? 1 : 2) << script;
  }
}

TEST_F(CoreTest, IfWarnsWhenTheNameIsOnlyAStringVariable) {
  strings["s"] = "10";
  // s is known only as a string and nowhere not at all; both read as 0, but just s brings a
  // warning.
  ASSERT_TRUE(run("IF s > 0\nSET r 1\nENDIF\nIF nowhere > 0\nSET r 2\nENDIF").is_continue());
  EXPECT_FALSE(numbers.contains("r"));  // 0 > 0 is false
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0],
            "[WARN] IF: 's' は文字列変数です。数値比較では 0 として扱われます。数値として比較したい場合は SET s "
            "<数値> で変換してください。");
}

TEST_F(CoreTest, LoopCapsItsPassesAndBreakEndsTheInnermostLoop) {
  ASSERT_TRUE(run("LOOP 250000\nADD n 1\nEND").is_continue());
  EXPECT_EQ(numbers.at("n"), 100000);

  numbers.clear();
  ASSERT_TRUE(run("LOOP 3\nADD n 1\nIF n == 2\nBREAK\nENDIF\nEND\nSET after 1").is_continue());
  EXPECT_EQ(numbers.at("n"), 2);
  EXPECT_EQ(numbers.at("after"), 1);

  numbers.clear();
  // BREAK leaves the inner endless loop on its first pass, once for each of the five outer passes.
  ASSERT_TRUE(run("LOOP 5\nADD outer 1\nLOOP 0\nADD inner 1\nBREAK\nEND\nEND").is_continue());
  EXPECT_EQ(numbers.at("outer"), 5);
  EXPECT_EQ(numbers.at("inner"), 5);

  numbers.clear();
  // BREAK isn't an error, so it passes through TRY to the loop around it.
  ASSERT_TRUE(run("LOOP 4\nADD n 1\nTRY\nBREAK\nCATCH\nENDTRY\nEND").is_continue());
  EXPECT_EQ(numbers.at("n"), 1);
}

TEST_F(CoreTest, EndlessLoopRunsUntilStopped) {
  // LOOP 0 stops only on the flag: stop after a number of passes.
  clock.on_sleep = [this](std::chrono::nanoseconds t) {
    // Each pass sleeps 100ms, so the flag is set in the tenth WAIT and must be seen before an
    // eleventh ADD.
    if (t >= std::chrono::milliseconds(1000)) stop = true;
  };
  EXPECT_EQ(run("LOOP 0\nADD n 1\nWAIT 100\nEND").kind, ExecFlow::Stopped);
  EXPECT_EQ(numbers.at("n"), 10);
}

TEST_F(CoreTest, TryCatchesErrorsAndStoresTheMessage) {
  // The $ before the name isn't part of it: the message lands in err.
  ASSERT_TRUE(run("TRY\nERROR 失敗\nSET not_reached 1\nCATCH $err\nSET caught 1\nENDTRY").is_continue());
  EXPECT_EQ(strings.at("err"), "失敗");
  EXPECT_EQ(numbers.at("caught"), 1);
  EXPECT_FALSE(numbers.contains("not_reached"));

  // Emptied so that the check below proves that a CATCH without a name stores nothing.
  strings.clear();
  ASSERT_TRUE(run("TRY\nDIV x 0\nCATCH\nSET caught 2\nENDTRY").is_continue());
  EXPECT_TRUE(strings.empty());
  EXPECT_EQ(numbers.at("caught"), 2);

  // An error raised inside CATCH isn't caught by its own TRY; it goes to the next one outside, as
  // the following line shows.
  EXPECT_EQ(run("TRY\nERROR a\nCATCH\nERROR b\nENDTRY"), ExecFlow::error("b"));
  EXPECT_EQ(run("TRY\nTRY\nERROR a\nCATCH\nERROR b\nENDTRY\nCATCH e\nENDTRY").kind, ExecFlow::Continue);
  EXPECT_EQ(strings.at("e"), "b");
  EXPECT_TRUE(run("TRY\nERROR a\nENDTRY").is_continue());  // no CATCH: swallowed
}

TEST_F(CoreTest, CallRunsTheFirstScriptMatchingTheNameInAnyCase) {
  // The names differ only in case and the call's spelling equals neither, so library order decides
  // and x becomes 1.
  lib->add_script("sub", "SET x 1\nSET shared_back 1");
  lib->add_script("SUB", "SET x 2");
  numbers["from_caller"] = 3;
  ASSERT_TRUE(run("CALL Sub").is_continue());
  EXPECT_EQ(numbers.at("x"), 1);
  EXPECT_EQ(numbers.at("shared_back"), 1);

  EXPECT_EQ(run("CALL missing"), ExecFlow::error("CALL: スクリプトが見つかりません: \"missing\""));
  lib->load_failure = "disk gone";
  EXPECT_EQ(run("CALL sub"), ExecFlow::error("CALL: スクリプト \"sub\" の読み込みに失敗しました: disk gone"));
}

TEST_F(CoreTest, CallDepthTenRunsAndTheEleventhFails) {
  // Each level adds 1 before it calls the next, so n counts the levels that ran. The depth must be
  // back at 0 on the error path as well, or later calls would reach the limit too early.
  lib->add_script("rec", "ADD n 1\nCALL rec");
  EXPECT_EQ(run("CALL rec"), ExecFlow::error("CALL: 再帰深度の上限（10）に達しました (呼び出し: \"rec\")"));
  EXPECT_EQ(numbers.at("n"), 10);
  EXPECT_EQ(call_depth(), 0u);

  numbers.clear();
  ASSERT_TRUE(run("TRY\nCALL rec\nCATCH e\nENDTRY").is_continue());
  EXPECT_EQ(call_depth(), 0u);
  EXPECT_EQ(strings.at("e"), "CALL: 再帰深度の上限（10）に達しました (呼び出し: \"rec\")");
}

TEST_F(CoreTest, CallReportsTheCalledScriptsParseErrors) {
  lib->add_script("x", "SET a 1\nWAIT soon\nSET b 2\n\nBOGUS");
  const ExecFlow r = run("CALL x");
  ASSERT_EQ(r.kind, ExecFlow::Error);
  EXPECT_TRUE(r.message.starts_with("CALL: スクリプト \"x\" の解析に失敗しました: 行2: ")) << r.message;
  EXPECT_NE(r.message.find(", 行5: "), std::string::npos) << r.message;
}

TEST_F(CoreTest, BreakAtTheTopOfACalledScriptEndsTheCallersLoop) {
  // BREAK travels out of CALL to the caller, so the loop ends in its first pass.
  lib->add_script("leave", "BREAK\nSET not_reached 1");
  ASSERT_TRUE(run("LOOP 10\nADD n 1\nCALL leave\nEND").is_continue());
  EXPECT_EQ(numbers.at("n"), 1);
  EXPECT_FALSE(numbers.contains("not_reached"));
}

storage::MacroData macro_of(std::vector<storage::MacroEvent> events) {
  storage::MacroData m;
  m.events = std::move(events);
  return m;
}
using E = storage::MacroEvent;

TEST_F(CoreTest, PlayReplaysAtTheRunsSpeed) {
  // At speed 2 the delays of 400, 600 and 101 become 200, 300 and 51 ms; each counts from the
  // event before it, which gives 200, 500 and 551.
  auto m = macro_of({E::KeyDown{400, 0x41}, E::KeyUp{600, 0x41}, E::MouseMove{101, 5, 6}});
  lib->add_macro("Demo", m);
  speed = 2;
  const auto start = now();
  ASSERT_TRUE(run("PLAY demo").is_continue());
  const auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].input, sim::SynthInput(sim::KeyDown{platform::HookKey::KeyA}));
  EXPECT_EQ(log[0].at - start, std::chrono::milliseconds(200));
  EXPECT_EQ(log[1].at - start, std::chrono::milliseconds(500));
  EXPECT_EQ(log[2].input, sim::SynthInput(sim::MoveTo{5, 6}));
  EXPECT_EQ(log[2].at - start, std::chrono::milliseconds(551));  // 50.5 rounds up, unlike the player's

  EXPECT_EQ(run("PLAY nothing"), ExecFlow::error("PLAY: マクロが見つかりません: \"nothing\""));
  lib->load_failure = "broken";
  EXPECT_EQ(run("PLAY demo"), ExecFlow::error("PLAY: マクロの読み込みに失敗しました: \"demo\" — broken"));
}

TEST_F(CoreTest, PlayPlacesWindowRelativePositionsOnTheWindowInFront) {
  auto m = macro_of({E::MouseMove{0, 10, 20}});
  // With a window in front, its origin replaces this one: 300 + 10 and 400 + 20. Without a window
  // the sums are 100 + 10 and 50 + 20.
  m.coord_origin = std::pair{100, 50};
  lib->add_macro("rel", m);
  platform::sim::SimWindow w;
  w.title = "editor";
  w.origin = {300, 400};
  desk.add_window(w);
  ASSERT_TRUE(run("PLAY rel").is_continue());
  desk.set_foreground(std::nullopt);
  ASSERT_TRUE(run("PLAY rel").is_continue());
  const auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].input, sim::SynthInput(sim::MoveTo{310, 420}));
  EXPECT_EQ(log[1].input, sim::SynthInput(sim::MoveTo{110, 70}));  // no window: the recorded origin
}

TEST_F(CoreTest, StopDuringPlayEndsTheReplayBeforeTheNextEvent) {
  auto m = macro_of({E::KeyDown{0, 0x41}, E::KeyUp{1000, 0x41}});
  lib->add_macro("m", m);
  clock.on_sleep = [this](std::chrono::nanoseconds t) {
    // The flag rises in the middle of the 1000ms delay, so that delay has to look at it while it
    // waits; the limit of 350 below leaves 50ms for noticing it.
    if (t >= std::chrono::milliseconds(300)) stop = true;
  };
  EXPECT_EQ(run("PLAY m\nSET after 1").kind, ExecFlow::Stopped);
  // The key the macro pressed comes up when its replay ends; the KeyUp is not played.
  ASSERT_EQ(desk.synth_log().size(), 2u);
  EXPECT_EQ(desk.synth_log()[1].input, sim::SynthInput(sim::KeyUp{platform::HookKey::KeyA}));
  EXPECT_EQ(desk.synth_log()[1].at, desk.synth_log()[0].at + std::chrono::milliseconds(300));
  EXPECT_LE(elapsed_ms(), 350);
  EXPECT_FALSE(numbers.contains("after"));
}

TEST_F(CoreTest, PlayLetsGoOfWhatTheMacroLeftPressedButNotTheScriptsOwnKeys) {
  // The macro has no KeyUp for its key, so PLAY has to add one. SHIFT was pressed by the script
  // itself and gets no KeyUp in the log.
  lib->add_macro("m", macro_of({E::KeyDown{0, 0x41}}));
  ASSERT_TRUE(run("KEY_DOWN SHIFT\nPLAY m").is_continue());
  std::vector<sim::SynthInput> inputs;
  for (const auto& r : desk.synth_log()) inputs.push_back(r.input);
  EXPECT_EQ(inputs,
            (std::vector<sim::SynthInput>{sim::KeyDown{platform::HookKey::ShiftLeft},
                                          sim::KeyDown{platform::HookKey::KeyA}, sim::KeyUp{platform::HookKey::KeyA}}));
}

TEST(CallErrorsFormat, HasNoSpaceAfterTheLineWord) {
  EXPECT_EQ(format_call_parse_errors({{"a", 3}, {"b", 7}}), (std::vector<std::string>{"行3: a", "行7: b"}));
}

}  // namespace
}  // namespace velistra::script::testing
