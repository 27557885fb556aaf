/*
 * Checks the state that new_app_state builds from stored settings, and the receiving end of the
 * hotkey channel that it returns next to that state. Each test builds its own state, so nothing
 * carries over between them. Guarded values are read through lock(), the others directly.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

namespace velistra::state {
namespace {

TEST(AppState, FreshStateMarksNothing) {
  auto built = new_app_state(storage::AppSettings{});
  auto& s = *built.state;
  EXPECT_FALSE(s.recorder.active);
  EXPECT_FALSE(s.recorder.paused);
  EXPECT_FALSE(s.recorder.hook_started);
  EXPECT_EQ(s.recorder.hook_thread_id, 0u);
  EXPECT_EQ(s.recorder.record_hotkey_vk, 120u);
  EXPECT_EQ(s.recorder.play_hotkey_vk, 116u);
  EXPECT_EQ(s.recorder.pause_hotkey_vk, 117u);
  EXPECT_EQ(s.recorder.move_interval_ms, 0u);
  for (const RunFlags* flags : {&s.player, &s.script}) {
    EXPECT_FALSE(flags->running);
    EXPECT_FALSE(flags->stop_requested);
    EXPECT_FALSE(flags->paused);
  }
  EXPECT_TRUE(s.schedules->lock()->empty());
  EXPECT_FALSE(s.pending_events.lock()->has_value());
  EXPECT_FALSE(s.recorder.start_instant.lock()->has_value());
}

TEST(AppState, HotkeyChannelRunsFromRecorderToReceiver) {
  auto built = new_app_state(storage::AppSettings{});
  // A copied sender feeds the same channel, so the action sent through it arrives at hotkey_rx.
  HotkeySender hook_copy = built.state->recorder.hotkey_tx;
  EXPECT_TRUE(hook_copy.send(HotkeyAction::Pause));
  EXPECT_EQ(built.hotkey_rx.try_recv(), HotkeyAction::Pause);
}

TEST(AppState, MouseMoveIntervalSaturatesAtThirtyTwoBits) {
  storage::AppSettings settings;
  // 4294967303 needs 33 bits; cutting it to 32 would leave an interval of 7, so the recorder gets
  // the 32-bit maximum.
  settings.mouse_move_interval_ms = 4294967296ull + 7;
  auto built = new_app_state(settings);
  EXPECT_EQ(built.state->recorder.move_interval_ms, 4294967295u);
  EXPECT_EQ(built.state->settings.lock()->mouse_move_interval_ms, 4294967296ull + 7)
      << "the settings keep the larger value";
  settings.mouse_move_interval_ms = 25;
  EXPECT_EQ(new_app_state(settings).state->recorder.move_interval_ms, 25u);
}

}  // namespace
}  // namespace velistra::state
