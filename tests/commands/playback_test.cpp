/*
 * Drives playback through its commands while most tests move a manual virtual clock by hand. A run
 * works on its own thread: a test starts it, waits until it sleeps on the clock, advances the time
 * and then polls until the effect shows. Results are read from two places, the player's running,
 * paused and stop flags and the events recorded by the shell. The run clears its running flag
 * shortly before it sends its stopped event, so tests that look at events wait for those
 * separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_fixture.h"

namespace velistra::commands::testing {
namespace {

using storage::MacroData;
using storage::MacroEvent;

// One long wait and a key, so that a run stays on until time is moved.
std::string long_macro(const storage::DataFolder& data, std::string name = "long") {
  MacroData m = storage::new_macro_data(std::move(name));
  // The 10,000 ms come before the key press, so a run stopped during that wait has pressed
  // nothing.
  m.events = {MacroEvent::KeyDown{10'000, 65}, MacroEvent::KeyUp{0, 65}};
  EXPECT_TRUE(data.macros().save_file(m));
  return m.id;
}

json start_args(const std::string& id, double speed = 1, std::uint32_t loops = 1) {
  return {{"id", id}, {"speed", speed}, {"loopCount", loops}};
}

TEST(Playback, ConcurrentStartsStartOnePlayer) {
  CommandFixture f(VirtualClock::Mode::Manual);
  const std::string a = long_macro(f.storage(), "a");
  const std::string b = long_macro(f.storage(), "b");
  std::vector<std::shared_future<shell::RecordingShell::Reply>> replies;
  // Alternates between two macros. Which of them wins is open, so the test checks the number of
  // runs and not the name.
  for (int i = 0; i < 8; ++i) replies.push_back(f.send("start_playback", start_args(i % 2 ? a : b)));
  // A start that finds a run already going also answers null, so the reply does not tell which
  // request won.
  for (auto& r : replies) EXPECT_EQ(r.get().text, "null");
  EXPECT_EQ(f.call("is_playing").value(), true);
  // Makes sure that the run has reached its wait before the stop is sent and the clock is moved.
  ASSERT_TRUE(f.clock().wait_for_sleepers(1));

  EXPECT_EQ(f.call("stop_playback").text, "null");
  // Time has to move for the run to wake and see the request, so the clock is advanced inside the
  // polled condition.
  ASSERT_TRUE(CommandFixture::eventually([&] {
    f.clock().advance(std::chrono::milliseconds(50));
    return !f.state().player.running.load();
  }));
  // The run sends its last event just after it clears its flag.
  ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("playback_stopped").empty(); }));
  f.state().player.join();  // nothing more can come
  // Exact only after the join: a second player would have sent a second event.
  EXPECT_EQ(f.shell().payloads("playback_stopped").size(), 1u);
  EXPECT_EQ(f.call("is_playing").value(), false);
  // The stop request stays until the next start clears it.
  EXPECT_TRUE(f.state().player.stop_requested.load());
}

// A page that connects during a run shows it: what runs, and whether paused,
// until the run has ended.
TEST(Playback, CurrentRunsNamesThePlayingMacroUntilItEnds) {
  CommandFixture f(VirtualClock::Mode::Manual);
  const std::string id = long_macro(f.storage());
  EXPECT_EQ(f.call("current_runs").text, R"({"macro":null,"script":null})");
  ASSERT_EQ(f.call("start_playback", start_args(id)).text, "null");
  ASSERT_TRUE(f.clock().wait_for_sleepers(1));
  EXPECT_EQ(json::parse(f.call("current_runs").text)["macro"], (json{{"id", id}, {"name", "long"}, {"paused", false}}));
  f.call("pause_playback");
  EXPECT_EQ(json::parse(f.call("current_runs").text)["macro"]["paused"], true);
  f.call("stop_playback");
  // Waits for the event and not for the flag, so the next query comes after the run has reported
  // its end.
  ASSERT_TRUE(CommandFixture::eventually([&] {
    f.clock().advance(std::chrono::milliseconds(50));
    return !f.shell().payloads("playback_stopped").empty();
  }));
  EXPECT_EQ(f.call("current_runs").text, R"({"macro":null,"script":null})");
}

TEST(Playback, StopWhilePausedEndsWithinOneSlice) {
  CommandFixture f(VirtualClock::Mode::Manual);
  const std::string id = long_macro(f.storage());
  ASSERT_EQ(f.call("start_playback", start_args(id)).text, "null");
  ASSERT_TRUE(f.clock().wait_for_sleepers(1));
  EXPECT_EQ(f.call("pause_playback").text, "null");
  EXPECT_TRUE(f.state().player.paused.load());
  // A paused run keeps sleeping in short naps, so 200 ms pass without ending it. The next line
  // waits until it sleeps again.
  f.clock().advance(std::chrono::milliseconds(200));  // the run naps, paused
  ASSERT_TRUE(f.clock().wait_for_sleepers(1));
  EXPECT_TRUE(f.state().player.running.load());

  f.call("stop_playback");
  // Stopping also lifts the pause, so the flag does not outlast the run.
  EXPECT_FALSE(f.state().player.paused.load());
  // Advanced once, outside the polled condition below. That poll only gives the thread real time
  // to react, so a run that needed a second slice would fail.
  f.clock().advance(std::chrono::milliseconds(50));
  EXPECT_TRUE(CommandFixture::eventually([&] { return !f.state().player.running.load(); }))
      << "the run must end within one 50 ms slice of virtual time";
  ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("playback_stopped").empty(); }));
  // The payload is the macro's name, not its id.
  EXPECT_EQ(f.shell().payloads("playback_stopped"), std::vector<nlohmann::ordered_json>{"long"});
  // The key of the stopped run was never pressed: nothing is left held.
  for (const auto& rec : f.desktop().synth_log()) EXPECT_EQ(std::get_if<platform::sim::KeyDown>(&rec.input), nullptr);

  // The next start clears the request and plays to the end.
  ASSERT_EQ(f.call("start_playback", start_args(id, 4)).text, "null");
  EXPECT_FALSE(f.state().player.stop_requested.load());
  ASSERT_TRUE(CommandFixture::eventually([&] {
    f.clock().advance(std::chrono::milliseconds(50));
    return !f.state().player.running.load();
  }));
  // The count is 2 because the event of the stopped run is still in the shell's record.
  ASSERT_TRUE(CommandFixture::eventually([&] { return f.shell().payloads("playback_stopped").size() == 2; }));
  // Steps count from 0, so the last of two events is reported as step 1.
  EXPECT_EQ(f.shell().payloads("playback_progress").back(),
            (nlohmann::ordered_json{{"step_index", 1}, {"total", 2}, {"id", id}}));
}

TEST(Playback, FailedLoadLeavesTheFlagsAlone) {
  CommandFixture f;
  const std::string missing = "00000000-0000-4000-8000-000000000000";
  // Both flags are set by hand. A start that succeeds clears the stop request, so finding it still
  // set shows that the load comes before any flag is touched.
  f.state().player.stop_requested = true;
  f.state().player.paused = true;
  auto r = f.call("start_playback", start_args(missing));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "マクロファイルの読み込みに失敗: " + missing);
  EXPECT_TRUE(f.state().player.stop_requested.load());
  EXPECT_TRUE(f.state().player.paused.load());
  EXPECT_FALSE(f.state().player.running.load());

  // Arguments are read in order; a bad loop count is the bridge's refusal.
  auto bad = f.call("start_playback", {{"id", missing}, {"speed", 1}, {"loopCount", -1}});
  EXPECT_EQ(bad.text.rfind("invalid args `loopCount` for command `start_playback`: ", 0), 0u) << bad.text;
  auto no_speed = f.call("start_playback", {{"id", missing}, {"loopCount", 1}});
  EXPECT_EQ(no_speed.text,
            "invalid args `speed` for command `start_playback`: command start_playback missing required key speed");
}

TEST(Playback, PauseNeedsARunResumeDoesNot) {
  CommandFixture f;
  // Nothing is playing, so the pause is dropped and cannot hold up a later run.
  f.call("pause_playback");
  EXPECT_FALSE(f.state().player.paused.load());
  // Set directly, because the command would not set it without a run.
  f.state().player.paused = true;
  f.call("resume_playback");
  EXPECT_FALSE(f.state().player.paused.load());
  EXPECT_EQ(f.call("is_playing").value(), false);
}

TEST(Playback, SpeedBelowTheFloorPlaysAtTheFloor) {
  CommandFixture f(VirtualClock::Mode::Manual);
  MacroData m = storage::new_macro_data("slow");
  m.events = {MacroEvent::KeyDown{1, 65}, MacroEvent::KeyUp{0, 65}};
  ASSERT_TRUE(f.storage().macros().save_file(m));
  // Waits are divided by the speed, so without a floor 0 would give no finite wait and -3 a
  // negative one. All three values must play at 0.01.
  for (double speed : {0.0, -3.0, 0.001}) {
    // Removes the previous round's events; otherwise its stopped event would satisfy the wait
    // below at once.
    f.shell().clear_events();
    ASSERT_EQ(f.call("start_playback", start_args(m.id, speed)).text, "null");
    // 1 ms at speed 0.01 is 100 ms: not over after 99.
    ASSERT_TRUE(f.clock().wait_for_sleepers(1));
    f.clock().advance(std::chrono::milliseconds(99));
    ASSERT_TRUE(f.clock().wait_for_sleepers(1));
    EXPECT_TRUE(f.state().player.running.load()) << speed;
    ASSERT_TRUE(CommandFixture::eventually([&] {
      f.clock().advance(std::chrono::milliseconds(1));
      return !f.state().player.running.load();
    }));
    // Also keeps the rounds apart: a late stopped event could otherwise arrive after the next
    // round has cleared the record.
    ASSERT_TRUE(CommandFixture::eventually([&] { return !f.shell().payloads("playback_stopped").empty(); }));
    // One progress event for each of the macro's two events.
    EXPECT_EQ(f.shell().payloads("playback_progress").size(), 2u) << speed;
  }
}

}  // namespace
}  // namespace velistra::commands::testing
