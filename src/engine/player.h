#pragma once
// Macro playback: waits out each event's delay divided by the speed against an
// absolute deadline, synthesises the event, reports progress to every window,
// repeats the passes and obeys the player's stop and pause flags.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/run_flags.h"
#include "platform/platform.h"
#include "state/event_sink.h"
#include "storage/schema/macro.h"

namespace velistra::engine {

// What one playback owns. `flags` and `sink` outlive the run (they belong
// to the application state and the window shell).
struct PlaybackJob {
  std::vector<storage::MacroEvent> events;  // coordinates already shifted by the starter
  std::string name;                         // payload of "playback_stopped"
  double speed = 1.0;                       // the starters pass at least 0.01
  std::uint32_t loop_count = 1;             // 0 plays 4294967295 passes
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

// Keys and buttons a run pressed and has not released yet, so that a stopped
// run can let go of them.
class HeldInput {
 public:
  void pressed_key(platform::HookKey key);
  void released_key(platform::HookKey key);
  void pressed_button(platform::HookButton button);
  void released_button(platform::HookButton button);
  // Releases everything still held: keys, then buttons, latest press first.
  void release_all(platform::InputSynth& input);
  bool empty() const { return keys_.empty() && buttons_.empty(); }

 private:
  std::vector<platform::HookKey> keys_;
  std::vector<platform::HookButton> buttons_;
};

// delay / speed truncated toward zero to whole ms; negative or NaN gives 0,
// beyond the 64-bit range the largest value.
std::uint64_t scaled_wait_ms(std::uint64_t delay_ms, double speed);

// Synthesises one event; errors of the synthesis are dropped. With `held`,
// presses and releases are tracked there.
void play_event(const storage::MacroEvent& event, platform::InputSynth& input,
                HeldInput* held = nullptr);

// Runs the whole playback on the calling thread. Clears `running` on every
// exit; a stopped run releases what it still holds, puts the cursor back on
// its own position and, like every run, ends with "playback_stopped".
void playback_loop(PlaybackJob job, PlaybackDevices devices);

// The one starter: claims `running` (false to true in one step), resets the
// other two flags and runs `playback_loop` on a thread of its own. Gives false
// and starts nothing when a playback is already running. The devices' parts
// must outlive the run.
bool spawn_playback(PlaybackJob job, PlaybackDevices devices);

}  // namespace velistra::engine
