#include "engine/recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/keymap.h"
#include "platform/sim/sim_desktop.h"

namespace velistra::engine {
namespace {

using namespace std::chrono_literals;
using platform::HookButton;
using platform::HookEvent;
using platform::HookKey;
using state::HotkeyAction;
using state::RecordedInput;
using storage::MacroEvent;
using storage::MouseButton;

HookEvent key(HookKey k, bool press = true, bool injected = false) {
  HookEvent e;
  e.type = press ? HookEvent::Type::KeyPressed : HookEvent::Type::KeyReleased;
  e.key = k;
  e.injected = injected;
  return e;
}
HookEvent button(HookButton b, bool press) {
  HookEvent e;
  e.type = press ? HookEvent::Type::ButtonPressed : HookEvent::Type::ButtonReleased;
  e.button = b;
  return e;
}
HookEvent move(double x, double y) {
  HookEvent e;
  e.type = HookEvent::Type::PointerMoved;
  e.x = x;
  e.y = y;
  return e;
}
HookEvent wheel(std::int64_t dx, std::int64_t dy) {
  HookEvent e;
  e.type = HookEvent::Type::WheelScrolled;
  e.delta_x = dx;
  e.delta_y = dy;
  e.x = 700;  // wherever the pointer is, a wheel turn records 0, 0
  return e;
}

TEST(ToMacroEvents, ConvertsEveryInputWithSaturation) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<RecordedInput> inputs = {
      {key(HookKey::ShiftLeft), 100},
      {key(HookKey::ShiftLeft, false), 250},
      {key(HookKey::Minus), 200},  // no code; stamps going backwards give 0
      {button(HookButton{HookButton::Right, 0}, true), 300},
      {button(HookButton{HookButton::Other, 8}, false), 300},
      {move(12.9, -12.9), 301},
      {move(3e9, -3e9), 302},
      {move(nan, 2147483647.5), 303},
      {move(-2147483648.0, -2147483648.9), 304},
      {wheel((std::int64_t{1} << 32) + 5, -1), 305},
      {wheel(std::int64_t{0x80000000}, 0), 306},
  };
  const std::vector<MacroEvent> want = {
      MacroEvent::KeyDown{100, 0xA0},
      MacroEvent::KeyUp{150, 0xA0},
      MacroEvent::KeyDown{0, 0},
      MacroEvent::MouseDown{100, MouseButton::Right},
      MacroEvent::MouseUp{0, MouseButton::Left},
      MacroEvent::MouseMove{1, 12, -12},
      MacroEvent::MouseMove{1, 2147483647, -2147483647 - 1},
      MacroEvent::MouseMove{1, 0, 2147483647},
      MacroEvent::MouseMove{1, -2147483647 - 1, -2147483647 - 1},
      MacroEvent::Scroll{1, 0, 0, 5, -1},
      MacroEvent::Scroll{1, 0, 0, -2147483647 - 1, 0},
  };
  EXPECT_EQ(to_macro_events(inputs), want);
  EXPECT_TRUE(to_macro_events({}).empty());
}

class HookCallbackTest : public ::testing::Test {
 protected:
  HookCallbackTest() {
    auto [htx, hrx] = state::make_channel<HotkeyAction>();
    auto [itx, irx] = state::make_channel<state::RecorderMessage>();
    hotkey_rx = std::move(hrx);
    input_rx = std::move(irx);
    recorder = std::make_unique<state::Recorder>(htx);
    context = std::make_unique<HookContext>(HookContext{*recorder, htx, itx});
  }
  std::vector<HotkeyAction> hotkeys() {
    std::vector<HotkeyAction> out;
    while (auto a = hotkey_rx.try_recv()) out.push_back(*a);
    return out;
  }
  std::size_t forwarded() {
    std::size_t n = 0;
    while (input_rx.try_recv()) ++n;
    return n;
  }
  void feed(const HookEvent& e) { on_hook_event(e, *context); }

  state::HotkeyReceiver hotkey_rx;
  state::InputReceiver input_rx;
  std::unique_ptr<state::Recorder> recorder;
  std::unique_ptr<HookContext> context;
};

TEST_F(HookCallbackTest, HotkeysAreComparedInOrderWithTheCurrentCodes) {
  feed(key(HookKey::F9));
  feed(key(HookKey::F5));
  feed(key(HookKey::F6));
  feed(key(HookKey::F9, false));  // releases are never hotkeys
  feed(button(HookButton{}, true));
  EXPECT_EQ(hotkeys(), (std::vector{HotkeyAction::Record, HotkeyAction::Play, HotkeyAction::Pause}));

  // The same code for record and play: record wins. A changed code applies
  // to the next press.
  recorder->play_hotkey_vk = key_to_vk(HookKey::F9);
  recorder->pause_hotkey_vk = key_to_vk(HookKey::F12);
  feed(key(HookKey::F9));
  feed(key(HookKey::F12));
  feed(key(HookKey::F6));
  EXPECT_EQ(hotkeys(), (std::vector{HotkeyAction::Record, HotkeyAction::Pause}));

  // A key without a code never matches, even a code of 0.
  recorder->record_hotkey_vk = 0;
  feed(key(HookKey::Minus));
  EXPECT_TRUE(hotkeys().empty());
  EXPECT_EQ(forwarded(), 0u);  // nothing is forwarded while no recording is on
}

TEST_F(HookCallbackTest, ForwardsOnlyWhileRecordingAndNotPaused) {
  recorder->active = true;
  feed(key(HookKey::F5));  // a play or pause hotkey is recorded like any key
  feed(move(1, 2));
  EXPECT_EQ(hotkeys(), std::vector{HotkeyAction::Play});
  EXPECT_EQ(forwarded(), 2u);
  recorder->paused = true;
  feed(move(3, 4));
  EXPECT_EQ(forwarded(), 0u);
}

// The presses of the record hotkey that start and stop a recording, and
// their releases, stay out of it whenever they come; other keys do not.
TEST_F(HookCallbackTest, RecordHotkeyPressesAndTheirReleasesAreNotRecorded) {
  recorder->record_hotkey_vk = key_to_vk(HookKey::F8);  // any configured key
  feed(key(HookKey::F8));                               // starts the recording
  recorder->active = true;
  feed(key(HookKey::F8, false));  // its release after the start
  feed(key(HookKey::KeyA));
  feed(key(HookKey::KeyA, false));
  feed(key(HookKey::F8));  // stops it; auto-repeat presses as well
  feed(key(HookKey::F8));
  feed(key(HookKey::F8, false));  // released before the stop took effect
  feed(key(HookKey::F8, false));  // a second release was no hotkey's
  EXPECT_EQ(hotkeys(), std::vector(3, HotkeyAction::Record));
  std::vector<HookEvent> kept;
  while (auto m = input_rx.try_recv()) kept.push_back(std::get<state::RecordedInput>(*m).event);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].key, HookKey::KeyA);
  EXPECT_EQ(kept[1].key, HookKey::KeyA);
  EXPECT_EQ(kept[2].key, HookKey::F8);
}

TEST_F(HookCallbackTest, SynthesisedInputIsNeitherHotkeyNorRecorded) {
  recorder->active = true;
  feed(key(HookKey::F9, true, true));
  feed(key(HookKey::F5, true, true));
  HookEvent m = move(5, 5);
  m.injected = true;
  feed(m);
  EXPECT_TRUE(hotkeys().empty());
  EXPECT_EQ(forwarded(), 0u);
}

class DrainTest : public ::testing::Test {
 protected:
  DrainTest() : recorder(state::make_channel<HotkeyAction>().first) { begin_recording(recorder, t0); }
  // As the hook callback forwards it now, taken off the channel at t0 + offset.
  void at(std::chrono::milliseconds offset, const HookEvent& e) {
    drain_input(RecordedInput{e, 0, recorder.recording}, recorder, drain, t0 + offset);
  }
  std::vector<RecordedInput> buffer() { return recorder.input_buffer.snapshot(); }

  platform::MonoTime t0 = platform::MonoTime(std::chrono::hours(1000));
  state::Recorder recorder;
  DrainState drain;
};

TEST_F(DrainTest, ThinsMovesFromTheLastKeptOne) {
  recorder.move_interval_ms = 100;
  for (int i = 0; i < 100; ++i) {
    at(std::chrono::milliseconds(10 * i + 5), move(i, i));
    if (i % 25 == 0) at(std::chrono::milliseconds(10 * i + 6), key(HookKey::KeyA));
  }
  std::vector<std::uint64_t> moves;
  std::size_t keys = 0;
  for (const auto& in : buffer()) {
    if (in.event.type == HookEvent::Type::PointerMoved)
      moves.push_back(in.at_ms);
    else
      ++keys;
  }
  EXPECT_EQ(keys, 4u);  // only moves are thinned
  EXPECT_EQ(moves.size(), 10u);
  for (std::size_t i = 1; i < moves.size(); ++i) EXPECT_GE(moves[i] - moves[i - 1], 100u);

  // The memory survives into the next recording.
  at(1000ms, move(0, 0));  // 95 ms after the last kept move at 905
  EXPECT_EQ(buffer().size(), 14u);
}

TEST_F(DrainTest, StampsFromTheStartAndKeepsOnlyInputsOfTheRecordingBeingTaken) {
  at(1234ms, key(HookKey::KeyA));
  // Forwarded before a stop, drained after it cleared `active`: kept.
  recorder.active = false;
  drain_input(RecordedInput{key(HookKey::KeyB), 0, recorder.recording}, recorder, drain, t0 + 1300ms);
  EXPECT_EQ(buffer().size(), 2u);
  // After the stop's marker, and from an earlier recording: dropped.
  drain.ended = recorder.recording;
  at(1310ms, key(HookKey::KeyX));
  begin_recording(recorder, t0);
  drain_input(RecordedInput{key(HookKey::KeyY), 0, recorder.recording - 1}, recorder, drain, t0 + 1320ms);
  drain_input(RecordedInput{key(HookKey::KeyZ), 0, 0}, recorder, drain, t0 + 1330ms);
  EXPECT_TRUE(buffer().empty());

  at(1234ms, key(HookKey::KeyA));
  *recorder.start_instant.lock() = t0 + 5000ms;
  at(1400ms, key(HookKey::KeyC));  // before the start: 0, never negative
  *recorder.start_instant.lock() = std::nullopt;
  at(1500ms, key(HookKey::KeyD));
  const auto b = buffer();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].at_ms, 1234u);
  EXPECT_EQ(b[1].at_ms, 0u);
  EXPECT_EQ(b[2].at_ms, 0u);
}

TEST_F(DrainTest, KeepsTheFirst50000Inputs) {
  for (int i = 0; i < 60'000; ++i) at(std::chrono::milliseconds(i), move(i, 0));
  const auto b = buffer();
  ASSERT_EQ(b.size(), 50'000u);
  EXPECT_EQ(b.front().event.x, 0);
  EXPECT_EQ(b.back().event.x, 49'999);
}

TEST(StopRecorder, ClearsFlagsConvertsAndKeepsTheBuffer) {
  state::Recorder recorder(state::make_channel<HotkeyAction>().first);
  ASSERT_TRUE(begin_recording(recorder, platform::MonoTime{}));
  EXPECT_FALSE(begin_recording(recorder, platform::MonoTime{}));  // one is on
  set_recording_paused(recorder, true);
  EXPECT_TRUE(stop_recorder(recorder).empty());  // no drain runs: nothing to wait for
  EXPECT_FALSE(recorder.active);
  EXPECT_FALSE(recorder.paused);

  recorder.input_buffer.lock()->push_back({key(HookKey::KeyA), 40});
  EXPECT_EQ(stop_recorder(recorder), (std::vector<MacroEvent>{MacroEvent::KeyDown{40, 0x41}}));
  EXPECT_EQ(recorder.input_buffer.snapshot().size(), 1u);
  cancel_recorder(recorder);
  EXPECT_TRUE(recorder.input_buffer.snapshot().empty());
}

// The hook thread and the drain on the simulated desktop: user input is
// recorded, input the program synthesises is not, and it triggers nothing;
// a stop right after an input still finds it in the buffer (the drain has
// passed the stop's marker), and stopping the threads ends both.
TEST(RecorderThreads, RecordUserInputButNotOwnSynthesisAndStopCleanly) {
  platform::sim::SimDesktop desktop;
  auto plat = desktop.platform();
  auto [htx, hotkey_rx] = state::make_channel<HotkeyAction>();
  state::Recorder recorder(htx);
  RecorderThreads threads(recorder, plat.hook, plat.clock);
  ASSERT_TRUE(threads.start());
  EXPECT_FALSE(threads.start());  // once per recorder
  for (int i = 0; i < 500 && !desktop.hook_listening(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(desktop.hook_listening());
  EXPECT_NE(recorder.hook_thread_id, 0u);

  ASSERT_TRUE(begin_recording(recorder, plat.clock.monotonic()));
  desktop.user_input(move(10, 20));
  (void)plat.input.key_down(HookKey::F9);  // as a playback would
  (void)plat.input.key_up(HookKey::F9);
  desktop.user_input(key(HookKey::F9));
  desktop.user_input(key(HookKey::F5));
  ASSERT_TRUE(desktop.flush_hook());
  EXPECT_EQ(stop_recorder(recorder),
            (std::vector<MacroEvent>{MacroEvent::MouseMove{0, 10, 20}, MacroEvent::KeyDown{0, 0x74}}));
  EXPECT_EQ(hotkey_rx.try_recv(), std::optional(HotkeyAction::Record));  // the user's presses only
  EXPECT_EQ(hotkey_rx.try_recv(), std::optional(HotkeyAction::Play));
  EXPECT_EQ(hotkey_rx.try_recv(), std::nullopt);

  threads.stop();
  EXPECT_FALSE(desktop.hook_listening());
  EXPECT_EQ(recorder.hook_thread_id, 0u);
  EXPECT_EQ(stop_recorder(recorder).size(), 2u) << "no drain left to wait for";
}

// A stop asked before the listener has started is not lost.
TEST(RecorderThreads, StopRightAfterStartEnds) {
  platform::sim::SimDesktop desktop;
  auto plat = desktop.platform();
  for (int round = 0; round < 20; ++round) {
    state::Recorder fresh(state::make_channel<HotkeyAction>().first);
    RecorderThreads threads(fresh, plat.hook, plat.clock);
    ASSERT_TRUE(threads.start());
    threads.stop();
    EXPECT_FALSE(desktop.hook_listening());
  }
}

}  // namespace
}  // namespace velistra::engine
