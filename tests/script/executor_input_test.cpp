// WAIT and the input commands: their synthesis and fixed timings.
#include <cmath>

#include "executor_fixture.h"

namespace velistra::script::testing {
namespace {

namespace sim = platform::sim;
using namespace std::chrono_literals;
using platform::HookButton;
using platform::HookKey;

// Adds a view of the synthesised input as offsets from the first record, so expected timings do
// not depend on when the run started.
class InputTest : public ExecFixture {
 protected:
  // The log with times relative to the first record.
  std::vector<std::pair<sim::SynthInput, std::chrono::milliseconds>> timeline() {
    std::vector<std::pair<sim::SynthInput, std::chrono::milliseconds>> out;
    // An empty log is fine: the loop body, which reads front(), is then never entered. Offsets are
    // cut to whole milliseconds.
    auto log = desk.synth_log();
    for (auto& r : log)
      out.emplace_back(r.input, std::chrono::duration_cast<std::chrono::milliseconds>(r.at - log.front().at));
    return out;
  }
};

// The wait is divided by the speed and rounded to whole milliseconds: 125 / 0.5 = 250, 1 / 10 =
// 0.1 becomes 0, and 15 / 10 = 1.5 becomes 2. Two hours are cut to one hour, 3600000 ms.
TEST_F(InputTest, WaitScalesRoundsAndCaps) {
  struct Case {
    const char* script;
    double speed;
    double ms;
  };
  const Case cases[] = {
      {"WAIT 0", 1, 0},
      {"WAIT 1", 10, 0},
      {"WAIT 125", 0.5, 250},
      {"WAIT 7200000", 1, 3600000},
      {"WAIT 3600000", 2, 1800000},
      {"WAIT 15", 10, 2},
  };
  for (const Case& c : cases) {
    speed = c.speed;
    // The virtual clock is not reset between cases, so each one is measured from its own start.
    const double before = elapsed_ms();
    ASSERT_TRUE(run(c.script).is_continue());
    EXPECT_EQ(elapsed_ms() - before, c.ms) << c.script << " at " << c.speed;
  }
}

// The hook runs only when a sleep ends, so the flag goes up at the first slice end at or after
// 1010 ms. Ending by 1060 ms proves that the long wait is cut into slices and not slept in one
// piece.
TEST_F(InputTest, StopDuringWaitIsSeenWithinOneSlice) {
  clock.on_sleep = [this](std::chrono::nanoseconds t) {
    if (t >= 1010ms) stop = true;
  };
  EXPECT_EQ(run("WAIT 10000").kind, ExecFlow::Stopped);
  EXPECT_LE(elapsed_ms(), 1010 + 50);
}

TEST_F(InputTest, PauseSuspendsTheWait) {
  clock.on_sleep = [this](std::chrono::nanoseconds t) {
    if (t >= 500ms && t < 2500ms) pause = true;
    if (t >= 2500ms) pause = false;
  };
  // The pause lasts from about 500 to 2500 ms and does not count towards the wait: 1000 ms of
  // waiting plus 2000 ms of pause make 3000 ms, with 50 ms allowed for slices.
  ASSERT_TRUE(run("WAIT 1000").is_continue());
  EXPECT_GE(elapsed_ms(), 3000);
  EXPECT_LE(elapsed_ms(), 3050);
}

TEST_F(InputTest, OversleepingDoesNotAddUpOverTimedCommands) {
  // Every sleep ends 3 ms late; back-to-back waits and holds keep to one
  // schedule, so the waits absorb every oversleep and a long sequence is late
  // only by what the last round's holds overslept (holds always last their
  // full length).
  clock.on_sleep = [this](std::chrono::nanoseconds) { desk.clock().advance(3ms); };
  // One round is planned at 100 ms for the wait, 20 for the key hold and 10 for the move, 130 in
  // all, so ten rounds take 1300 ms. If every late sleep added up, the total would go past the
  // 1312 ms limit.
  ASSERT_TRUE(run("LOOP 10\nWAIT 100\nKEY A\nMOUSE_MOVE 1 1\nEND").is_continue());
  EXPECT_GE(elapsed_ms(), 1300);
  EXPECT_LE(elapsed_ms(), 1312);
  const auto log = desk.synth_log();
  // Each round logs a key press, a key release and a move, so record 27 is the first one of the
  // tenth round.
  ASSERT_EQ(log.size(), 30u);
  EXPECT_EQ(log[27].at - log[0].at, 9 * 130ms);  // the tenth KEY press: nine rounds later, to the ms
}

TEST_F(InputTest, AHoldKeepsItsLengthAfterAnOversleptWait) {
  // The wait ends 30 ms late; the key must still stay down for 20 ms.
  clock.on_sleep = [this](std::chrono::nanoseconds) { desk.clock().advance(30ms); };
  // Counted from the planned end of the wait at 100 ms, the hold would be over at 120 ms, before
  // the late press even happens. It has to be counted from the press itself.
  ASSERT_TRUE(run("WAIT 100\nKEY A").is_continue());
  const auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_GE(log[1].at - log[0].at, 20ms);
}

TEST_F(InputTest, KeyHoldsTwentyMilliseconds) {
  ASSERT_TRUE(run("KEY F5").is_continue());
  const auto t = timeline();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].first, sim::SynthInput(sim::KeyDown{HookKey::F5}));
  EXPECT_EQ(t[1].first, sim::SynthInput(sim::KeyUp{HookKey::F5}));
  EXPECT_EQ(t[1].second, 20ms);
  // KEY releases what it pressed, so nothing is left for a later release_all().
  EXPECT_TRUE(held.empty());
}

TEST_F(InputTest, ClickRightDoubleHoldsThirtyWithAFiftyGap) {
  ASSERT_TRUE(run("CLICK RIGHT DOUBLE").is_continue());
  const HookButton right{HookButton::Right, 0};
  // Press at 0, release after 30, a gap of 50 up to 80, then the second press is held for 30 up to
  // 110. Nothing may be logged besides these four records.
  const std::vector<std::pair<sim::SynthInput, std::chrono::milliseconds>> expected = {{sim::ButtonDown{right}, 0ms},
                                                                                       {sim::ButtonUp{right}, 30ms},
                                                                                       {sim::ButtonDown{right}, 80ms},
                                                                                       {sim::ButtonUp{right}, 110ms}};
  EXPECT_EQ(timeline(), expected);
}

TEST_F(InputTest, TypeSendsUtf16UnitsFiveMillisecondsApart) {
  ASSERT_TRUE(run("TYPE こんにちは").is_continue());
  // Each of the five characters is a single UTF-16 unit, and five units at 5 ms each give the 25
  // ms below.
  EXPECT_EQ(desk.synth_log().size(), 5u);
  EXPECT_GE(elapsed_ms(), 25);
  EXPECT_EQ(desk.typed_text(), "こんにちは");

  desk.clear_synth_log();
  ASSERT_TRUE(run("TYPE 😀").is_continue());
  const auto log = desk.synth_log();
  // U+1F600 lies beyond 16 bits and is sent as a surrogate pair. Less 0x10000 it is 0xF600: the
  // upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give DE00.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].input, sim::SynthInput(sim::TypeUnit{u'\xD83D'}));
  EXPECT_EQ(log[1].input, sim::SynthInput(sim::TypeUnit{u'\xDE00'}));
}

TEST_F(InputTest, StopEndsALongTypingBetweenCharacters) {
  int typed = 0;
  // Called on the typing thread after each unit, so the flag is up before the fourth unit can be
  // sent.
  input.on_type = [&] {
    if (++typed == 3) stop = true;
  };
  strings["t"] = std::string(10000, 'x');
  EXPECT_EQ(run("TYPE_VAR t").kind, ExecFlow::Stopped);
  EXPECT_EQ(desk.synth_log().size(), 3u);
  // Three units need about 15 ms; the whole text would need 50 seconds.
  EXPECT_LE(elapsed_ms(), 50);

  // A stop after the first half of a character beyond the basic plane still
  // sends its second half: no lone surrogate is typed.
  desk.clear_synth_log();
  // The flag and the counter outlive the first run. Without the reset the second run would start
  // already stopped.
  stop = false;
  typed = 0;
  input.on_type = [&] {
    if (++typed == 1) stop = true;
  };
  EXPECT_EQ(run("TYPE \U0001F600x").kind, ExecFlow::Stopped);
  // Both records belong to the first character; the x after it is not typed.
  EXPECT_EQ(desk.synth_log().size(), 2u);
}

TEST_F(InputTest, TypeVarNeedsAStringVariable) {
  // A number of the same name does not count as text. Once a string t exists as well, the command
  // types it.
  numbers["t"] = 1;
  EXPECT_EQ(run("TYPE_VAR t"), ExecFlow::error("TYPE_VAR: 変数 't' が見つかりません"));
  strings["t"] = "a\nb";
  ASSERT_TRUE(run("TYPE_VAR t").is_continue());
  EXPECT_EQ(desk.typed_text(), "a\nb");
}

TEST_F(InputTest, MouseMoveVarMovesOnlyToKnownNonNegativePositions) {
  struct Case {
    NumberVars vars;
    bool moves;
  };
  const Case cases[] = {
      {{}, false},
      {{{"bx", -1}, {"by", -1}}, false},
      {{{"by", 5}}, false},  // absent x counts as -1
      {{{"bx", 5}}, false},  // absent y: nothing
      {{{"bx", NAN}, {"by", 1}}, false},
      {{{"bx", 0}, {"by", 0}}, true},
  };
  for (const Case& c : cases) {
    desk.clear_synth_log();
    // Replaces all variables, so that a position from the case before cannot stand in for a
    // missing one.
    numbers = c.vars;
    ASSERT_TRUE(run("MOUSE_MOVE_VAR bx by").is_continue());
    EXPECT_EQ(desk.synth_log().size(), c.moves ? 1u : 0u);
  }
  // The log is cleared for each case, so only the move of the last one is left. It shows that 0, 0
  // is a valid position and not taken as missing.
  EXPECT_EQ(desk.synth_log().front().input, sim::SynthInput(sim::MoveTo{0, 0}));
}

TEST_F(InputTest, MoveSettlesAndScrollAndButtonsHaveNoSleep) {
  ASSERT_TRUE(run("MOUSE_MOVE 10.5 -3\nSCROLL DOWN 3\nMOUSE_DOWN middle\nMOUSE_UP middle").is_continue());
  const HookButton middle{HookButton::Middle, 0};
  // Only the move takes time, 10 ms, so the three records after it share one time stamp.
  // MOUSE_MOVE passes a negative coordinate on, unlike MOUSE_MOVE_VAR, and scrolling down gives a
  // negative dy.
  const std::vector<std::pair<sim::SynthInput, std::chrono::milliseconds>> expected = {{sim::MoveTo{10.5, -3}, 0ms},
                                                                                       {sim::Wheel{0, -3}, 10ms},
                                                                                       {sim::ButtonDown{middle}, 10ms},
                                                                                       {sim::ButtonUp{middle}, 10ms}};
  EXPECT_EQ(timeline(), expected);
}

TEST_F(InputTest, HeldInputsTrackWhatTheRunLeftPressed) {
  // A is released by the script itself, so only SHIFT and the left button remain held at the end.
  ASSERT_TRUE(run("KEY_DOWN SHIFT\nMOUSE_DOWN LEFT\nKEY_DOWN A\nKEY_UP A").is_continue());
  EXPECT_FALSE(held.empty());
  desk.clear_synth_log();
  // Goes straight to the desktop's input. The button comes up before the key although SHIFT was
  // pressed first.
  held.release_all(desk.platform().input);
  const auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].input, sim::SynthInput(sim::ButtonUp{HookButton{HookButton::Left, 0}}));
  EXPECT_EQ(log[1].input, sim::SynthInput(sim::KeyUp{HookKey::ShiftLeft}));
}

}  // namespace
}  // namespace velistra::script::testing
