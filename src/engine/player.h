#pragma once
// Macro playback, the one macro module: placing window-relative positions,
// pacing waits against an absolute deadline, synthesising one event, the
// held-input ledger that a stop releases, the playback loop and its one
// starter. The UI's "start_playback", MCP's "run_macro" and the script's PLAY
// all play through here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "state/app_state.h"
#include "state/event_sink.h"
#include "state/run_flags.h"
#include "storage/schema/macro.h"

namespace velistra::engine {

// ---- window-relative positions ----

// Adds (dx, dy) to the position of every pointer move and wheel event,
// saturating at the 32-bit range (a position past the edge stays at the
// edge); other events carry no position.
void shift_positions(std::vector<storage::MacroEvent>& events, std::int32_t dx, std::int32_t dy);

// Makes a recording relative to the foreground window's top-left corner:
// gives the origin it used, or none (positions stay absolute) when no
// foreground window can be read.
std::optional<std::pair<std::int32_t, std::int32_t>> make_window_relative(std::vector<storage::MacroEvent>& events,
                                                                          platform::Windows& windows);

// The events of `macro` at screen positions: a window-relative macro gets the
// current foreground window's top-left corner added, or its stored origin
// when no foreground window can be read.
std::vector<storage::MacroEvent> playable_events(const storage::MacroData& macro, platform::Windows& windows);

// ---- pacing and synthesis ----

// How a scaled wait becomes whole ms: the player truncates its waits, a
// script's WAIT and PLAY round theirs (halves away from zero).
enum class WaitRounding { TowardZero, Nearest };

// delay / speed in whole ms by `rounding`; negative or NaN gives 0, beyond the
// 64-bit range the largest value. Every scaled wait of a macro or a script is
// computed here.
std::uint64_t scaled_wait_ms(double delay_ms, double speed, WaitRounding rounding);

// One run's timing: every wait is measured against an absolute deadline (the
// start plus the waits so far plus time spent paused), so oversleeping in one
// slice is made up in the next wait instead of adding up over a long macro.
class Pacer {
 public:
  Pacer(platform::Clock& clock, const std::atomic<bool>& stop, const std::atomic<bool>& pause);

  bool stopped() const { return stop_.load(); }
  // Holds while paused, pushing the deadline back by the time spent paused.
  // False when a stop is seen.
  bool hold_while_paused();
  // Waits `wait_ms` past the previous deadline in slices of at most 50 ms,
  // checking stop and pause before each slice. False when a stop is seen.
  bool wait(std::uint64_t wait_ms);

 private:
  void push_back(std::chrono::nanoseconds d);

  platform::Clock& clock_;
  const std::atomic<bool>& stop_;
  const std::atomic<bool>& pause_;
  platform::MonoTime deadline_;
};

// Keys and buttons a run pressed and has not released yet, so that a stopped
// run can let go of them. A press counts only when its synthesis succeeded.
class HeldInput {
 public:
  void pressed_key(platform::HookKey key);
  void released_key(platform::HookKey key);
  void pressed_button(platform::HookButton button);
  void released_button(platform::HookButton button);
  // Releases everything still held, buttons first (a drag ends under the
  // modifiers it was made with), then keys, each latest press first.
  void release_all(platform::InputSynth& input);
  bool empty() const { return keys_.empty() && buttons_.empty(); }

 private:
  std::vector<platform::HookKey> keys_;
  std::vector<platform::HookButton> buttons_;
};

platform::HookButton to_hook_button(storage::MouseButton button);

// Synthesises one event; errors of the synthesis are dropped. With `held`,
// presses and releases are tracked there.
void play_event(const storage::MacroEvent& event, platform::InputSynth& input, HeldInput* held = nullptr);

// One step of a replay: waits out the event's delay at `speed` (made whole by
// `rounding`) on `pacer`, holds while paused, then plays the event. False,
// with nothing played, when a stop is seen first.
bool replay_step(const storage::MacroEvent& event, double speed, WaitRounding rounding, Pacer& pacer,
                 platform::InputSynth& input, HeldInput& held);

// ---- the playback ----

// What one playback owns. `flags` and `sink` outlive the run (they belong
// to the application state and the window shell).
struct PlaybackJob {
  std::vector<storage::MacroEvent> events;  // at screen positions (playable_events)
  std::string id;                           // the stored macro's, sent with every progress event
  std::string name;                         // payload of "playback_stopped"
  double speed = 1.0;                       // the starter raises it to at least 0.01
  std::uint32_t loop_count = 1;             // 0 plays core::kEndlessRunPasses passes
  std::uint64_t total = 0;                  // events per pass, sent with every progress event
  state::RunFlags* flags = nullptr;
  state::EventSink* sink = nullptr;  // null sends nothing
};

// The desktop a playback acts on. `yield` gives the processor away after an
// event recorded without delay; empty means std::this_thread::yield.
struct PlaybackDevices {
  platform::InputSynth& input;
  platform::Cursor& cursor;
  platform::Clock& clock;
  std::function<void()> yield;
};

// Runs the whole playback on the calling thread. At its end it notes how it
// ended on the flags (`ends`), releases every key and button it still holds
// and clears `running`; a stopped run puts the cursor back on its own
// position; every run ends with "playback_stopped".
void playback_loop(PlaybackJob job, PlaybackDevices devices);

// The one starter: claims `running` (false to true in one step), resets the
// other two flags, raises the speed to 0.01 when below (or NaN) and runs
// `playback_loop` on the flags' run thread. Gives false and starts nothing
// when a playback is already running. The devices' parts must outlive the run.
bool spawn_playback(PlaybackJob job, PlaybackDevices devices);

// A stored macro on the application's player: its events placed by
// playable_events, then spawn_playback. False when a playback is running.
bool start_macro_playback(const state::AppHandle& app, const storage::MacroData& macro, double speed,
                          std::uint32_t loop_count);

}  // namespace velistra::engine
