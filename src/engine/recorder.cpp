#include "engine/recorder.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

#include "engine/keymap.h"

namespace velistra::engine {

using platform::HookButton;
using platform::HookEvent;
using state::HotkeyAction;
using state::RecordedInput;
using storage::MacroEvent;
using storage::MouseButton;

namespace {

// A non-zero number for the calling thread; nothing reads it but the state.
std::uint32_t current_thread_number() {
  auto h = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  auto n = static_cast<std::uint32_t>(h ^ (h >> 32));
  return n == 0 ? 1 : n;
}

// Whole milliseconds from `from` to `to`; 0 when `to` is earlier.
std::uint64_t whole_ms_between(platform::MonoTime from, platform::MonoTime to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

MouseButton to_mouse_button(HookButton b) {
  switch (b.kind) {
    case HookButton::Right: return MouseButton::Right;
    case HookButton::Middle: return MouseButton::Middle;
    case HookButton::Left:
    case HookButton::Other: break;
  }
  return MouseButton::Left;
}

}  // namespace

void on_hook_event(const HookEvent& event, const HookContext& context) {
  // Our own synthesised input: a played-back or scripted key must not start
  // or stop anything, and must not end up in a recording.
  if (event.injected) return;
  state::Recorder& r = context.recorder;
  if (event.type == HookEvent::Type::KeyPressed) {
    const std::uint32_t code = key_to_vk(event.key);
    if (code != 0) {
      if (code == r.record_hotkey_vk.load()) {
        (void)context.hotkey_tx.send(HotkeyAction::Record);
        // The key that starts and stops a recording is no part of it: a
        // macro ending in its press would leave it held when played.
        r.record_key_held = code;
        return;
      }
      if (code == r.play_hotkey_vk.load())
        (void)context.hotkey_tx.send(HotkeyAction::Play);
      else if (code == r.pause_hotkey_vk.load())
        (void)context.hotkey_tx.send(HotkeyAction::Pause);
    }
  } else if (event.type == HookEvent::Type::KeyReleased) {
    std::uint32_t held = key_to_vk(event.key);
    if (held != 0 && r.record_key_held.compare_exchange_strong(held, 0)) return;
  }
  if (r.active.load() && !r.paused.load())
    (void)context.input_tx.send(state::RecorderMessage(RecordedInput{event, 0, r.recording.load()}));
}

void input_hook_thread(platform::InputHook& hook, HookContext context) {
  context.recorder.hook_thread_id = current_thread_number();
  // A hook that cannot be installed returns at once; nothing is reported and
  // the program runs without recording and hotkeys.
  (void)hook.listen([&context](const HookEvent& event) { on_hook_event(event, context); });
  context.recorder.hook_thread_id = 0;
}

void drain_input(RecordedInput input, state::Recorder& recorder, DrainState& drain, platform::MonoTime now) {
  if (input.recording == 0 || input.recording != recorder.recording.load() || input.recording == drain.ended) return;
  if (input.event.type == HookEvent::Type::PointerMoved) {
    const std::uint32_t interval = recorder.move_interval_ms.load();
    if (interval != 0) {
      // Measured from the last kept move, not from the last reported one.
      if (drain.last_move && whole_ms_between(*drain.last_move, now) < interval) return;
      drain.last_move = now;
    }
  }
  std::uint64_t at_ms = 0;
  {
    auto start = recorder.start_instant.lock();
    if (start->has_value()) at_ms = whole_ms_between(**start, now);
  }
  input.at_ms = at_ms;
  auto buffer = recorder.input_buffer.lock();
  if (buffer->size() < state::kMaxRecordedInputs) buffer->push_back(std::move(input));
}

void recorder_drain_task(state::InputReceiver input_rx, state::Recorder& recorder, platform::Clock& clock) {
  DrainState drain;
  while (auto message = input_rx.recv()) {
    if (auto* input = std::get_if<RecordedInput>(&*message)) {
      drain_input(std::move(*input), recorder, drain, clock.monotonic());
      continue;
    }
    auto& marker = std::get<state::DrainMarker>(*message);
    if (marker.ends_recording != 0) drain.ended = marker.ends_recording;
    if (marker.handled) marker.handled->set_value();
    if (marker.quit) return;
  }
}

bool RecorderThreads::start() {
  bool expected = false;
  if (!recorder_.hook_started.compare_exchange_strong(expected, true)) return false;
  auto [input_tx, input_rx] = state::make_channel<state::RecorderMessage>();
  *recorder_.drain_tx.lock() = input_tx;
  drain_thread_ = std::thread(
      [this, rx = std::move(input_rx)]() mutable { recorder_drain_task(std::move(rx), recorder_, clock_); });
  hook_done_ = false;
  hook_thread_ = std::thread([this, tx = recorder_.hotkey_tx, input_tx = std::move(input_tx)]() mutable {
    input_hook_thread(hook_, HookContext{recorder_, std::move(tx), std::move(input_tx)});
    hook_done_ = true;
  });
  return true;
}

void RecorderThreads::stop() {
  if (hook_thread_.joinable()) {
    while (!hook_done_.load()) {
      hook_.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    hook_thread_.join();
  }
  if (drain_thread_.joinable()) {
    {
      auto tx = recorder_.drain_tx.lock();
      (void)tx->send(state::DrainMarker{nullptr, true, 0});
      *tx = state::InputSender();
    }
    drain_thread_.join();
  }
}

bool begin_recording(state::Recorder& recorder, platform::MonoTime now) {
  if (recorder.active.load()) return false;
  recorder.input_buffer.lock()->clear();
  *recorder.start_instant.lock() = now;
  recorder.paused = false;
  recorder.recording.fetch_add(1);
  // Last, so that the drain never stamps an input against the old clock.
  recorder.active = true;
  return true;
}

void set_recording_paused(state::Recorder& recorder, bool paused) { recorder.paused = paused; }

namespace {
// Waits until the drain has handled everything sent before this call, and
// closes the current recording for inputs that come later.
void flush_drain(state::Recorder& recorder) {
  auto handled = std::make_shared<std::promise<void>>();
  auto done = handled->get_future();
  bool sent = false;
  {
    auto tx = recorder.drain_tx.lock();
    sent = *tx && tx->send(state::DrainMarker{handled, false, recorder.recording.load()});
  }
  if (sent) done.wait();
}
}  // namespace

std::vector<MacroEvent> stop_recorder(state::Recorder& recorder) {
  recorder.active = false;
  recorder.paused = false;
  // Inputs forwarded before the stop must reach the buffer first.
  flush_drain(recorder);
  auto buffer = recorder.input_buffer.lock();
  return to_macro_events(*buffer);
}

void cancel_recorder(state::Recorder& recorder) {
  recorder.active = false;
  recorder.paused = false;
  flush_drain(recorder);
  recorder.input_buffer.lock()->clear();
}

std::int32_t saturate_coordinate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

std::int32_t low_32_bits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::vector<MacroEvent> to_macro_events(const std::vector<RecordedInput>& inputs) {
  std::vector<MacroEvent> events;
  events.reserve(inputs.size());
  std::uint64_t previous = 0;
  for (const auto& input : inputs) {
    const std::uint64_t delay = input.at_ms >= previous ? input.at_ms - previous : 0;
    previous = input.at_ms;
    const HookEvent& e = input.event;
    switch (e.type) {
      case HookEvent::Type::KeyPressed: events.emplace_back(MacroEvent::KeyDown{delay, key_to_vk(e.key)}); break;
      case HookEvent::Type::KeyReleased: events.emplace_back(MacroEvent::KeyUp{delay, key_to_vk(e.key)}); break;
      case HookEvent::Type::ButtonPressed:
        events.emplace_back(MacroEvent::MouseDown{delay, to_mouse_button(e.button)});
        break;
      case HookEvent::Type::ButtonReleased:
        events.emplace_back(MacroEvent::MouseUp{delay, to_mouse_button(e.button)});
        break;
      case HookEvent::Type::PointerMoved:
        events.emplace_back(MacroEvent::MouseMove{delay, saturate_coordinate(e.x), saturate_coordinate(e.y)});
        break;
      case HookEvent::Type::WheelScrolled:
        events.emplace_back(MacroEvent::Scroll{delay, 0, 0, low_32_bits(e.delta_x), low_32_bits(e.delta_y)});
        break;
    }
  }
  return events;
}

}  // namespace velistra::engine
