/*
 * Runs the playback loop against a simulated desktop whose clock is virtual, so waits, pauses and
 * stops can be checked to the millisecond. The fixture turns a list of events into a job, claims
 * the run flags as a starter would and enters the loop, in most tests on the test's own thread.
 * Thin wrappers around the clock, cursor and input devices log calls, throw, or change the shared
 * flags in the middle of a sleep. Results are read back from the desktop's synthesis log, the
 * clock's list of sleeps and the payloads kept by the recording sink.
 */
#include "engine/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/sim/sim_desktop.h"
#include "state/recording_sink.h"

namespace velistra::engine {
namespace {

using namespace std::chrono_literals;
using platform::HookButton;
using platform::HookKey;
using storage::MacroEvent;
namespace sim = platform::sim;

// Forwards to the desktop's virtual clock, logs every sleep and lets a test
// act at a given sleep (set a flag, oversleep).
class ScriptedClock final : public platform::Clock {
 public:
  explicit ScriptedClock(platform::Clock& inner) : inner_(inner) {}
  platform::MonoTime monotonic() override { return inner_.monotonic(); }
  platform::UtcTime utc() override { return inner_.utc(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    // Logged without the oversleep, so expected lists hold what the player asked for and not how
    // long it really took.
    sleeps.push_back(d);
    // Runs before virtual time moves on, so a flag set here is already in place when the player
    // wakes from this very sleep.
    if (on_sleep) on_sleep(sleeps.size());
    inner_.sleep_for(d + oversleep);
  }
  std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void(std::size_t)> on_sleep;  // 1-based count of the sleep about to happen
  std::chrono::nanoseconds oversleep{0};

 private:
  platform::Clock& inner_;
};

// Tells a cursor that was put back from one left alone: the desktop's position by itself could not
// show a move to the same spot.
class CountingCursor final : public platform::Cursor {
 public:
  explicit CountingCursor(platform::Cursor& inner) : inner_(inner) {}
  Result<platform::PointI> position() override { return inner_.position(); }
  Status set_position(platform::PointI p) override {
    ++sets;
    last = p;
    return inner_.set_position(p);
  }
  int sets = 0;
  platform::PointI last{};

 private:
  platform::Cursor& inner_;
};

// Passes keys on; a pointer move throws (a backend failure) when asked to.
class ThrowingMovesAfterKeys final : public platform::InputSynth {
 public:
  // The switch lets one table of cases use the same device type for runs that fail and runs that
  // do not.
  ThrowingMovesAfterKeys(platform::InputSynth& inner, bool throws) : inner_(inner), throws_(throws) {}
  Status key_down(HookKey k) override { return inner_.key_down(k); }
  Status key_up(HookKey k) override { return inner_.key_up(k); }
  Status button_down(HookButton b) override { return inner_.button_down(b); }
  Status button_up(HookButton b) override { return inner_.button_up(b); }
  Status move_to(double x, double y) override {
    // Thrown before the inner device is reached, so a failed move leaves no entry in the synthesis
    // log.
    if (throws_) throw std::runtime_error("display gone");
    return inner_.move_to(x, y);
  }
  Status wheel(std::int64_t dx, std::int64_t dy) override { return inner_.wheel(dx, dy); }
  Status type_unit(char16_t u) override { return inner_.type_unit(u); }

 private:
  platform::InputSynth& inner_;
  bool throws_;
};

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() : plat(desktop.platform()), clock(desktop.clock()), cursor(plat.cursor) {}

  PlaybackJob job(std::vector<MacroEvent> events, double speed = 1.0, std::uint32_t loops = 1) {
    PlaybackJob j;
    // Taken before the events are moved out on the next line; afterwards the size of the source
    // vector could not be relied on.
    j.total = events.size();
    j.events = std::move(events);
    j.id = "m1";
    j.name = "macro one";
    j.speed = speed;
    j.loop_count = loops;
    // The job only points at the fixture's flags and sink, so the fixture has to outlive the run.
    // This matters for a spawned run, which is on another thread.
    j.flags = &flags;
    j.sink = &shell;
    return j;
  }
  PlaybackDevices devices() {
    return {plat.input, cursor, clock, [this] { ++yields; }};
  }
  // Claims like a starter, then runs on this thread.
  void play(PlaybackJob j) {
    // A failed claim returns from this helper only; the test body goes on, with no playback having
    // run.
    ASSERT_TRUE(flags.try_claim());
    playback_loop(std::move(j), devices());
  }
  // Step indexes in the order they were reported, across passes.
  std::vector<std::uint64_t> steps() {
    std::vector<std::uint64_t> out;
    for (const auto& p : shell.payloads("playback_progress")) out.push_back(p["step_index"].get<std::uint64_t>());
    return out;
  }
  // Drops the time stamps, so a test can compare the order of inputs alone.
  std::vector<sim::SynthInput> synthesised() {
    std::vector<sim::SynthInput> out;
    for (const auto& r : desktop.synth_log()) out.push_back(r.input);
    return out;
  }

  // Members are initialised in the order declared: the platform comes from the desktop, and the
  // two wrappers keep references into what stands above them. Moving one up would have it built
  // from a member that does not exist yet.
  sim::SimDesktop desktop;
  platform::Platform plat;
  ScriptedClock clock;
  CountingCursor cursor;
  state::testing::RecordingSink shell;
  state::RunFlags flags;
  int yields = 0;
};

constexpr std::uint32_t kVkA = 0x41;
constexpr std::uint32_t kVkB = 0x42;

// The player truncates its scaled waits; a script's WAIT and PLAY round them.
TEST(ScaledWait, TruncatesOrRoundsAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 101 / 2.0 is 50.5, giving 50 truncated and 51 rounded; an exact half such as 1 / 2.0 rounds up
  // to 1, while 1 / 4.0 gives 0 both ways. A NaN, negative or infinite speed gives no wait, and a
  // result too large for 64 bits stays at the maximum.
  struct Case {
    std::uint64_t delay;
    double speed;
    std::uint64_t truncated;
    std::uint64_t rounded;
  } cases[] = {
      {101, 2.0, 50, 51},        {1, 2.0, 0, 1},       {1, 4.0, 0, 0},
      {5, 10.0, 0, 1},           {125, 0.5, 250, 250}, {120, 1.0, 120, 120},
      {100, 0.01, 10000, 10000}, {10, kNaN, 0, 0},     {10, -1.0, 0, 0},
      {kMax, 0.01, kMax, kMax},  {5, kInf, 0, 0},
  };
  for (const auto& c : cases) {
    const auto d = static_cast<double>(c.delay);
    EXPECT_EQ(scaled_wait_ms(d, c.speed, WaitRounding::TowardZero), c.truncated) << c.delay << " / " << c.speed;
    EXPECT_EQ(scaled_wait_ms(d, c.speed, WaitRounding::Nearest), c.rounded) << c.delay << " / " << c.speed;
  }
}

TEST_F(PlayerTest, WaitIsSleptInSlicesOfAtMost50ms) {
  play(job({MacroEvent::MouseMove{120, 10, 20}}));
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{50ms, 50ms, 20ms}));
  ASSERT_EQ(desktop.synth_log().size(), 1u);
  // The three slices add up to the full delay before the event is played: 50 + 50 + 20 = 120.
  EXPECT_EQ(desktop.synth_log()[0].at, 120ms);
  EXPECT_EQ(desktop.synth_log()[0].input, sim::SynthInput(sim::MoveTo{10, 20}));
  EXPECT_EQ(steps(), (std::vector<std::uint64_t>{0}));
  EXPECT_FALSE(flags.running);
  EXPECT_EQ(cursor.sets, 0);  // a completed run leaves the cursor alone
  EXPECT_EQ(shell.payloads("playback_stopped"),
            std::vector<nlohmann::ordered_json>{nlohmann::ordered_json("macro one")});
}

// 101 ms at double speed truncates to 50 ms, which fits one slice and so makes one sleep. The Wait
// synthesises nothing but is still reported as step 2.
TEST_F(PlayerTest, SpeedScalesWaitsAndOnlyZeroDelaysYield) {
  play(job({MacroEvent::KeyDown{101, kVkA}, MacroEvent::KeyUp{1, kVkA}, MacroEvent::Wait{0}}, 2.0));
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{50ms}));
  EXPECT_EQ(yields, 1);  // after the Wait of 0 ms only, not after the 1 ms that scaled to 0
  EXPECT_EQ(steps(), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(synthesised(), (std::vector<sim::SynthInput>{sim::KeyDown{HookKey::KeyA}, sim::KeyUp{HookKey::KeyA}}));
}

TEST_F(PlayerTest, PassesRestartTheStepIndex) {
  play(job({MacroEvent::KeyDown{0, kVkA}, MacroEvent::KeyUp{10, kVkA}}, 1.0, 3));
  EXPECT_EQ(steps(), (std::vector<std::uint64_t>{0, 1, 0, 1, 0, 1}));
  for (const auto& p : shell.payloads("playback_progress")) {
    // Comparing the dumped text pins the order of the fields as well as their values; the total
    // stays at the events of one pass.
    EXPECT_EQ(p.dump(), p["step_index"] == 0 ? R"({"step_index":0,"total":2,"id":"m1"})"
                                         : R"({"step_index":1,"total":2,"id":"m1"})");
  }
  EXPECT_EQ(desktop.synth_log().size(), 6u);
  // Each pass takes 0 + 10 ms, so the last release of three passes falls at 30 ms.
  EXPECT_EQ(desktop.synth_log().back().at, 30ms);
}

// Each 10 ms wait is a single slice, so sleep n belongs to event n. A stop during sleep 9 leaves
// eight events reported, which is four full passes of two.
TEST_F(PlayerTest, ZeroLoopCountPlaysOnUntilStopped) {
  clock.on_sleep = [&](std::size_t n) {
    if (n == 9) flags.request_stop();  // during the wait for the ninth event
  };
  play(job({MacroEvent::KeyDown{10, kVkA}, MacroEvent::KeyUp{10, kVkA}}, 1.0, 0));
  EXPECT_EQ(steps(), (std::vector<std::uint64_t>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_FALSE(flags.running);
}

TEST_F(PlayerTest, EmptyMacroSleepsNowhereAndStillEnds) {
  play(job({}));
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_TRUE(steps().empty());
  EXPECT_EQ(shell.payloads("playback_stopped").size(), 1u);
  EXPECT_FALSE(flags.running);
}

// Neither code maps to a key. The steps are reported all the same, so progress still reaches the
// total.
TEST_F(PlayerTest, UnknownKeyCodePlaysNothingButCounts) {
  play(job({MacroEvent::KeyDown{0, 7}, MacroEvent::KeyUp{0, 4294967295u}}));
  EXPECT_TRUE(desktop.synth_log().empty());
  EXPECT_EQ(steps(), (std::vector<std::uint64_t>{0, 1}));
}

// The scroll's position 500, 600 causes no pointer move; only its deltas are played. The middle
// button's release goes out although nothing pressed it before.
TEST_F(PlayerTest, PlayEventMapsEveryVariant) {
  play(job({MacroEvent::MouseDown{0, storage::MouseButton::Right}, MacroEvent::MouseUp{0, storage::MouseButton::Middle},
            MacroEvent::Scroll{0, 500, 600, -2, 3}}));
  EXPECT_EQ(synthesised(),
            (std::vector<sim::SynthInput>{sim::ButtonDown{HookButton{HookButton::Right, 0}},
                                          sim::ButtonUp{HookButton{HookButton::Middle, 0}}, sim::Wheel{-2, 3},
                                          // still held at the end: let go
                                          sim::ButtonUp{HookButton{HookButton::Right, 0}}}));
}

// However a playback ends, nothing it pressed stays down, and it notes how it
// ended before it clears `running`.
TEST_F(PlayerTest, EveryEndReleasesAndIsNoted) {
  struct Case {
    const char* how;
    std::function<void()> act;  // during the first sleep
    bool throws;
    state::RunOutcome outcome;
  } cases[] = {
      {"finished", [] {}, false, state::RunOutcome::Finished},
      {"stopped", [&] { flags.request_stop(); }, false, state::RunOutcome::Stopped},
      {"failed", [] {}, true, state::RunOutcome::Failed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.how);
    desktop.clear_synth_log();
    // The hook's count is the size of this list. Without clearing it the next case would start
    // above 1 and its act would never run.
    clock.sleeps.clear();
    // The first event has no delay and so no sleep. Sleep 1 is the wait before the second key, by
    // which time the A is already held.
    clock.on_sleep = [&](std::size_t n) {
      if (n == 1) c.act();
    };
    ThrowingMovesAfterKeys input(plat.input, c.throws);
    ASSERT_TRUE(flags.try_claim());
    // Read from inside the listener, since after the loop returns the flag is cleared and the
    // order could no longer be seen.
    bool running_at_note = false;
    flags.ends.set_listener([&](const state::EndedRun& r) {
      running_at_note = flags.running;
      EXPECT_EQ(r.name, "macro one");
      EXPECT_EQ(r.outcome, c.outcome);
      return true;
    });
    // A recording stopped by its hotkey ends with that key's lone press.
    playback_loop(
        job({MacroEvent::KeyDown{0, kVkA}, MacroEvent::KeyDown{10, 0x78 /* F9 */}, MacroEvent::MouseMove{10, 1, 1}}),
        PlaybackDevices{input, cursor, clock, [] {}});
    // The listener refers to locals of this loop pass, so it has to go before they do. With it
    // gone, the run after the loop keeps its end for take().
    flags.ends.set_listener(nullptr);
    EXPECT_TRUE(running_at_note);
    EXPECT_FALSE(flags.running);
    const auto log = synthesised();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), sim::SynthInput(sim::KeyUp{HookKey::KeyA}));
    // A single press shows that the run's cleanup lets the key go without playing it again.
    EXPECT_EQ(std::count(log.begin(), log.end(), sim::SynthInput(sim::KeyDown{HookKey::KeyA})), 1);
  }
  // Without a listener the ends are kept for whoever logs the runs.
  play(job({}));
  EXPECT_EQ(flags.ends.take("macro one"), state::RunOutcome::Finished);
  // Taking an end removes it, so a second take under the same name finds nothing.
  EXPECT_EQ(flags.ends.take("macro one"), std::nullopt);
}

TEST_F(PlayerTest, StopDuringAWaitReleasesWhatTheRunHolds) {
  // The position before the run, which a stopped run puts back at its end.
  desktop.set_cursor({300, 400});
  clock.on_sleep = [&](std::size_t n) {
    if (n == 2) flags.request_stop();
  };
  play(job({MacroEvent::KeyDown{0, 0xA2 /* left Ctrl */}, MacroEvent::KeyDown{0, kVkA},
            MacroEvent::KeyDown{0, 0xA0 /* left Shift */}, MacroEvent::KeyUp{0, 0xA0},
            MacroEvent::MouseDown{0, storage::MouseButton::Left}, MacroEvent::KeyDown{1000, kVkB}}));
  // The stopped event is neither played nor reported.
  EXPECT_EQ(steps(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  // The first five events have no delay, so both sleeps are slices of the 1000 ms wait, and the
  // stop during the second ends it.
  EXPECT_EQ(clock.sleeps.size(), 2u);
  const auto log = synthesised();
  ASSERT_EQ(log.size(), 8u);
  // Entries 0 to 4 are the played events; the rest are the releases, latest press first. Shift is
  // missing from them because the macro had already let it go.
  EXPECT_EQ(std::vector(log.begin() + 5, log.end()),
            (std::vector<sim::SynthInput>{sim::ButtonUp{HookButton{HookButton::Left, 0}}, sim::KeyUp{HookKey::KeyA},
                                          sim::KeyUp{HookKey::ControlLeft}}));
  EXPECT_FALSE(flags.running);
  EXPECT_TRUE(flags.stop_requested);  // stays set until the next start
  EXPECT_EQ(cursor.sets, 1);
  EXPECT_EQ(cursor.last, (platform::PointI{300, 400}));
  EXPECT_EQ(shell.payloads("playback_stopped").size(), 1u);
}

TEST_F(PlayerTest, PauseHoldsTheRemainingWait) {
  clock.on_sleep = [&](std::size_t n) {
    if (n == 1) flags.paused = true;   // during the first slice
    if (n == 5) flags.paused = false;  // during the fourth pause nap
  };
  play(job({MacroEvent::KeyDown{120, kVkA}}));
  // 50 ms waited, 4 x 50 ms paused, then the remaining 70 ms.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{50ms, 50ms, 50ms, 50ms, 50ms, 50ms, 20ms}));
  ASSERT_EQ(desktop.synth_log().size(), 2u);  // the press, then its release at the end
  // The pause adds its whole length to the wait: 120 ms of delay + 4 x 50 ms of naps = 320 ms.
  EXPECT_EQ(desktop.synth_log()[0].at, 320ms);
}

TEST_F(PlayerTest, StopWhilePausedEndsWithinOneNap) {
  clock.on_sleep = [&](std::size_t n) {
    if (n == 1) flags.paused = true;
    if (n == 4) flags.stop_requested = true;  // the commands would unpause first; a raw stop works too
  };
  play(job({MacroEvent::KeyDown{1000, kVkA}}));
  // One slice, during which the pause sets in, then three naps, the last of which sees the stop.
  // The key's wait never ended, so there is nothing to release.
  EXPECT_EQ(clock.sleeps.size(), 4u);
  EXPECT_TRUE(desktop.synth_log().empty());
  EXPECT_FALSE(flags.running);
}

// The scaled wait saturates at the largest 64-bit count of milliseconds, which would not fit a
// 64-bit count of nanoseconds. It must still be slept in 50 ms pieces: two slices, one pause nap,
// then two more slices until the stop.
TEST_F(PlayerTest, EndlessWaitStillPausesAndStops) {
  clock.on_sleep = [&](std::size_t n) {
    if (n == 2) flags.paused = true;
    if (n == 3) flags.paused = false;
    if (n == 5) flags.request_stop();
  };
  play(job({MacroEvent::Wait{std::numeric_limits<std::uint64_t>::max()}}, 0.01));
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::nanoseconds>(5, 50ms));
  EXPECT_TRUE(steps().empty());
  EXPECT_FALSE(flags.running);
}

TEST_F(PlayerTest, OversleepDoesNotAccumulate) {
  clock.oversleep = 3ms;  // every slice comes back 3 ms late
  std::vector<MacroEvent> events(20, MacroEvent::MouseMove{10, 1, 1});
  play(job(events));
  const auto log = desktop.synth_log();
  ASSERT_EQ(log.size(), 20u);
  for (std::size_t i = 0; i < log.size(); ++i) {
    // Event i is due at a fixed time from the start, 10 ms for the first and 200 ms for the last.
    // If the lateness added up, the last would come at 20 x 13 = 260 ms instead of 203 ms at the
    // latest.
    const auto due = std::chrono::milliseconds(10 * (i + 1));
    EXPECT_GE(log[i].at, due);
    EXPECT_LE(log[i].at, due + 3ms) << i;
  }
}

TEST_F(PlayerTest, SpawnClaimsRunningOnce) {
  // Stands for a playback already under way: the second start must be refused and play nothing.
  flags.running = true;
  EXPECT_FALSE(spawn_playback(job({MacroEvent::KeyDown{0, kVkA}}), devices()));
  EXPECT_TRUE(desktop.synth_log().empty());

  flags.running = false;
  flags.stop_requested = true;  // left over from an earlier stop
  flags.paused = true;
  // A start has to clear both leftover flags. The press in the log below shows that neither held
  // the new run back.
  EXPECT_TRUE(spawn_playback(job({MacroEvent::KeyDown{0, kVkA}}), devices()));
  // The run's last act is "playback_stopped"; wait for it before the fixture goes.
  for (int i = 0; i < 1000 && shell.payloads("playback_stopped").empty(); ++i) std::this_thread::sleep_for(2ms);
  // `running` is cleared before "playback_stopped" is sent, so once that payload has been seen the
  // flag needs no further wait.
  EXPECT_FALSE(flags.running);
  EXPECT_EQ(synthesised(), (std::vector<sim::SynthInput>{sim::KeyDown{HookKey::KeyA}, sim::KeyUp{HookKey::KeyA}}));
  EXPECT_EQ(shell.payloads("playback_stopped").size(), 1u);
}

// A synthesis that throws (a backend failure) ends the run abnormally: the
// flag is still cleared, what was pressed is let go and the page hears that
// the playback ended.
class ThrowingMoves final : public platform::InputSynth {
 public:
  explicit ThrowingMoves(platform::InputSynth& inner) : inner_(inner) {}
  Status key_down(HookKey k) override { return inner_.key_down(k); }
  Status key_up(HookKey k) override { return inner_.key_up(k); }
  Status button_down(HookButton b) override { return inner_.button_down(b); }
  Status button_up(HookButton b) override { return inner_.button_up(b); }
  Status move_to(double, double) override { throw std::runtime_error("display gone"); }
  Status wheel(std::int64_t dx, std::int64_t dy) override { return inner_.wheel(dx, dy); }
  Status type_unit(char16_t u) override { return inner_.type_unit(u); }

 private:
  platform::InputSynth& inner_;
};

TEST_F(PlayerTest, AbnormalEndClearsRunningAndReleases) {
  ThrowingMoves input(plat.input);
  ASSERT_TRUE(flags.try_claim());
  // The loop must catch the exception itself: when it runs on a spawned thread, an exception
  // leaving the thread would end the whole process.
  EXPECT_NO_THROW(playback_loop(job({MacroEvent::KeyDown{0, kVkA}, MacroEvent::MouseMove{0, 1, 1}}),
                                PlaybackDevices{input, cursor, clock, [] {}}));
  EXPECT_FALSE(flags.running);
  EXPECT_EQ(synthesised(), (std::vector<sim::SynthInput>{sim::KeyDown{HookKey::KeyA}, sim::KeyUp{HookKey::KeyA}}));
  EXPECT_EQ(shell.payloads("playback_stopped").size(), 1u);
}

TEST_F(PlayerTest, FailingEmitsDoNotStopThePlayback) {
  shell.fail_emits(true);
  play(job({MacroEvent::KeyDown{0, kVkA}, MacroEvent::KeyUp{5, kVkA}}));
  // Both inputs are played although no report gets through, and as the macro releases its own key,
  // no extra release follows.
  EXPECT_EQ(desktop.synth_log().size(), 2u);
  EXPECT_FALSE(flags.running);
}

}  // namespace
}  // namespace velistra::engine
