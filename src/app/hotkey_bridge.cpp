#include "app/hotkey_bridge.h"

#include "state/event_names.h"

namespace velistra::app {

void HotkeyBridge::send(std::string_view event, const nlohmann::ordered_json& payload) {
  state::emit_quietly(&app_.events, event, payload);  // a failed send is not the bridge's concern
}

void HotkeyBridge::handle(state::HotkeyAction action) {
  switch (action) {
    case state::HotkeyAction::Record: on_record(); break;
    case state::HotkeyAction::Play: on_play(); break;
    case state::HotkeyAction::Pause: on_pause(); break;
  }
}

void HotkeyBridge::on_record() {
  const auto now = app_.platform.clock.monotonic();
  if (last_record_press_ && now - *last_record_press_ < kRecordHotkeyDebounce) return;
  last_record_press_ = now;
  // Where the key was pressed: in the main window during a recording the
  // page asks for a name, elsewhere it stops under an automatic one.
  nlohmann::ordered_json where = nullptr;
  state::KeyWindow keys;
  try {
    keys = app_.events.key_window();
  } catch (...) {
  }
  if (keys.known) {
    where = nlohmann::ordered_json::object();
    where["window"] = keys.label.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(keys.label);
  }
  send(state::events::recording_toggle_requested, where);
}

void HotkeyBridge::on_play() {
  auto& state = app_.state;
  if (state.player.running) {
    state.player.request_stop();
  } else if (state.script.running) {
    state.script.request_stop();
  } else if (state.recorder.active) {
    // The page owns what a play press means during a recording: nothing.
  } else {
    send(state::events::playback_toggle_requested, nullptr);
  }
}

void HotkeyBridge::on_pause() {
  auto& recorder = app_.state.recorder;
  if (!recorder.active) {
    send(state::events::pause_toggle_requested, nullptr);
    return;
  }
  // Flip in one step so a concurrent pause/resume command is never
  // overwritten by a stale read, and report the value actually set.
  bool old_value = recorder.paused.load();
  while (!recorder.paused.compare_exchange_weak(old_value, !old_value)) {
  }
  send(state::events::recording_paused_changed, !old_value);
}

void hotkey_bridge_task(state::AppHandle app, state::HotkeyReceiver hotkey_rx) {
  HotkeyBridge bridge(app);
  while (auto action = hotkey_rx.recv()) bridge.handle(*action);
}

HotkeyBridgeThread::HotkeyBridgeThread(state::AppHandle app, state::HotkeyReceiver hotkey_rx)
    : hang_up_(hotkey_rx.hangup()),
      thread_([app, rx = std::move(hotkey_rx)]() mutable { hotkey_bridge_task(app, std::move(rx)); }) {}

HotkeyBridgeThread::~HotkeyBridgeThread() {
  hang_up_();
  thread_.join();
}

}  // namespace velistra::app
