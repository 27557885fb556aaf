#pragma once
// Turns global hotkey presses into effects: stops a running playback or
// script run, toggles the recording pause, or asks the page to act with a
// request event. Only the record hotkey is debounced.
#include <chrono>
#include <optional>

#include "state/app_state.h"

namespace velistra::app {

inline constexpr std::chrono::milliseconds kRecordHotkeyDebounce{500};

// The bridge's per-task state; time comes from the platform clock.
class HotkeyBridge {
 public:
  explicit HotkeyBridge(state::AppHandle app) : app_(app) {}
  void handle(state::HotkeyAction action);

 private:
  void on_record();
  void on_play();
  void on_pause();
  void send(const char* event, const nlohmann::ordered_json& payload);

  state::AppHandle app_;
  std::optional<platform::MonoTime> last_record_press_;
};

// Handles actions in arrival order until the channel is closed and empty.
void hotkey_bridge_task(state::AppHandle app, state::HotkeyReceiver hotkey_rx);
// Runs the task on a detached thread of its own.
void start_hotkey_bridge(state::AppHandle app, state::HotkeyReceiver hotkey_rx);

}  // namespace velistra::app
