/*
 * Presses go straight into HotkeyBridge, which either changes flags in the shared application
 * state or emits an event that asks the page to act. What is running decides between the two, so
 * the tests set those flags by hand and then look at the flags and the shell's recorded events.
 * Only record presses are timed, against a clock the test moves itself. The last tests cover
 * several bridges on one state and the task that feeds a bridge from a channel.
 */
#include "app/hotkey_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim_desktop.h"
#include "shell/recording_shell.h"
#include "temp_home.h"

namespace velistra::app {
namespace {

using namespace std::chrono_literals;
using state::HotkeyAction;

struct Fixture {
  TempHome home;
  // In manual mode time passes only through advance, which lets a test tell 499 ms from 500 ms
  // exactly.
  platform::sim::SimDesktop desktop{{1920, 1080}, platform::sim::VirtualClock::Mode::Manual};
  shell::RecordingShell shell;
  state::NewAppState built = state::new_app_state(storage::AppSettings{});
  // Members are initialised in order of declaration: this reference needs built above it, and app
  // and bridge below need this one.
  state::AppState& s = *built.state;
  state::AppHandle app{s, shell, desktop.platform(), home.folder()};
  HotkeyBridge bridge{app};

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : shell.events()) out.push_back(e.event);
    return out;
  }
};

// Counted from the first press, the presses fall at 0, 300, 600, 1099 and 1100 ms, and those at 0,
// 600 and 1100 are accepted. If an ignored press restarted the wait, the one at 600 would come
// only 300 ms after the last and be dropped.
TEST(HotkeyBridge, RecordPressesAreDebouncedFromTheLastAcceptedPress) {
  Fixture f;
  f.bridge.handle(HotkeyAction::Record);
  f.desktop.clock().advance(300ms);
  f.bridge.handle(HotkeyAction::Record);  // 300 ms: ignored
  f.desktop.clock().advance(300ms);
  f.bridge.handle(HotkeyAction::Record);  // 600 ms after the accepted one
  f.desktop.clock().advance(499ms);
  f.bridge.handle(HotkeyAction::Record);  // 499 ms: ignored
  f.desktop.clock().advance(1ms);
  f.bridge.handle(HotkeyAction::Record);  // exactly 500 ms: accepted
  EXPECT_EQ(f.names(), std::vector<std::string>(3, "recording_toggle_requested"));
  EXPECT_EQ(f.shell.payloads("recording_toggle_requested")[0], nullptr);
}

// The page tells a press in its own window from one elsewhere only through
// the payload, where the shell can say it.
TEST(HotkeyBridge, RecordPressSaysWhichWindowHadTheKeyboard) {
  // An unknown window gives a null payload even when a label is set, while a known one with an
  // empty label gives an object whose window is null.
  const std::pair<state::KeyWindow, nlohmann::ordered_json> cases[] = {
      {{false, ""}, nullptr},
      {{false, "main"}, nullptr},
      {{true, "main"}, {{"window", "main"}}},
      {{true, "mini_player"}, {{"window", "mini_player"}}},
      {{true, ""}, {{"window", nullptr}}},
  };
  // Each case needs a new fixture: the clock stands still, so a second press on the same bridge
  // would be debounced.
  for (const auto& [where, payload] : cases) {
    Fixture f;
    f.shell.set_key_window(where);
    f.bridge.handle(HotkeyAction::Record);
    EXPECT_EQ(f.shell.payloads("recording_toggle_requested"), std::vector<nlohmann::ordered_json>{payload})
        << where.known << " " << where.label;
  }
}

TEST(HotkeyBridge, PlayStopsPlaybackBeforeScriptAndOtherwiseAsksThePage) {
  Fixture f;
  f.s.player.running = true;
  f.s.player.paused = true;
  f.s.script.running = true;
  f.bridge.handle(HotkeyAction::Play);
  EXPECT_TRUE(f.s.player.stop_requested);
  EXPECT_FALSE(f.s.player.paused) << "a paused playback is unpaused and stopped";
  EXPECT_FALSE(f.s.script.stop_requested) << "only the playback stops";

  // A stop is only a request flag and nothing really plays here, so the test ends the playback
  // itself.
  f.s.player.running = false;
  f.s.script.paused = true;
  f.bridge.handle(HotkeyAction::Play);
  EXPECT_TRUE(f.s.script.stop_requested);
  EXPECT_FALSE(f.s.script.paused);
  EXPECT_TRUE(f.names().empty());

  f.s.script.running = false;
  f.s.recorder.active = true;
  f.bridge.handle(HotkeyAction::Play);
  EXPECT_TRUE(f.names().empty()) << "a play press during a recording does nothing";

  f.s.recorder.active = false;
  f.bridge.handle(HotkeyAction::Play);
  f.bridge.handle(HotkeyAction::Play);  // not debounced
  EXPECT_EQ(f.names(), std::vector<std::string>(2, "playback_toggle_requested"));
}

TEST(HotkeyBridge, PauseTogglesARecordingAndReportsTheValueSet) {
  Fixture f;
  f.s.player.running = true;
  f.bridge.handle(HotkeyAction::Pause);
  EXPECT_EQ(f.names(), std::vector<std::string>{"pause_toggle_requested"});
  f.shell.clear_events();

  // The playback is still marked as running, so this also shows that a recording takes the pause
  // press first.
  f.s.recorder.active = true;
  f.bridge.handle(HotkeyAction::Pause);
  EXPECT_TRUE(f.s.recorder.paused);
  f.s.recorder.paused = false;  // a "resume_recording" command in between
  f.bridge.handle(HotkeyAction::Pause);
  EXPECT_TRUE(f.s.recorder.paused) << "the toggle acts on the current value";
  f.bridge.handle(HotkeyAction::Pause);
  EXPECT_FALSE(f.s.recorder.paused);
  EXPECT_EQ(f.shell.payloads("recording_paused_changed"), (std::vector<nlohmann::ordered_json>{true, true, false}));
  EXPECT_EQ(f.names().size(), 3u);
}

TEST(HotkeyBridge, ConcurrentTogglesAreNeverLost) {
  Fixture f;
  f.s.recorder.active = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread has its own bridge on the same state, so a lock inside a bridge could not
      // protect the toggle.
      HotkeyBridge own(f.app);
      for (int i = 0; i < 251; ++i) own.handle(HotkeyAction::Pause);
    });
  for (auto& t : threads) t.join();
  // 1004 flips end where they started; each reported value is the one set.
  EXPECT_FALSE(f.s.recorder.paused);
  auto values = f.shell.payloads("recording_paused_changed");
  EXPECT_EQ(values.size(), 1004u);
  // Values alternate from false, so half of the 4 x 251 flips report true. Two threads starting
  // from the same old value would both report the same one and upset the count.
  EXPECT_EQ(std::count(values.begin(), values.end(), true), 502);
}

TEST(HotkeyBridge, TaskDrainsTheChannelAndIgnoresFailedSends) {
  Fixture f;
  f.shell.fail_emits(true);
  auto [tx, rx] = state::make_channel<HotkeyAction>();
  tx.send(HotkeyAction::Play);  // lost: emitting fails
  f.s.recorder.active = true;
  tx.send(HotkeyAction::Pause);
  { auto gone = std::move(tx); }
  // This runs on the test's own thread, so the sender had to be dropped first: an open channel
  // would keep the call from returning.
  hotkey_bridge_task(f.app, std::move(rx));  // returns once closed and empty
  EXPECT_TRUE(f.s.recorder.paused) << "the task went on after the failed send";
}

}  // namespace
}  // namespace velistra::app
