#pragma once
// Turns global hotkey presses into effects: stops a running playback or
// script run, toggles the recording pause, or asks the page to act with a
// request event. Only the record hotkey is debounced.
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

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
  void send(std::string_view event, const nlohmann::ordered_json& payload);

  state::AppHandle app_;
  std::optional<platform::MonoTime> last_record_press_;
};

// Handles actions in arrival order until the channel is closed and empty,
// or hung up.
void hotkey_bridge_task(state::AppHandle app, state::HotkeyReceiver hotkey_rx);

// The task on a thread of its own; the destructor hangs the channel up and
// joins it (the state keeps a sender, so the channel never closes by itself).
class HotkeyBridgeThread {
 public:
  HotkeyBridgeThread(state::AppHandle app, state::HotkeyReceiver hotkey_rx);
  ~HotkeyBridgeThread();
  HotkeyBridgeThread(const HotkeyBridgeThread&) = delete;
  HotkeyBridgeThread& operator=(const HotkeyBridgeThread&) = delete;

 private:
  state::Hangup<state::HotkeyAction> hang_up_;
  std::thread thread_;
};

}  // namespace velistra::app
