#pragma once
// Input recording: the global hook's callback (hotkeys and forwarding), the
// drain that thins pointer moves, stamps and buffers inputs, and the
// conversion of a recording into macro events.
#include <atomic>
#include <cstdint>
#include <thread>
#include <optional>
#include <vector>

#include "state/app_state.h"
#include "platform/platform.h"
#include "storage/schema/macro.h"

namespace velistra::engine {

// What the hook callback works with: the recorder's flags and codes, and the
// two channels it sends on.
struct HookContext {
  state::Recorder& recorder;
  state::HotkeySender hotkey_tx;
  state::InputSender input_tx;
};

// Called on the hook thread for every input of the desktop; never blocks.
// Input this program synthesised (marked injected) is neither a hotkey nor
// recorded, so a played-back F9 does not toggle a recording.
void on_hook_event(const platform::HookEvent& event, const HookContext& context);

// Body of the input-hook thread: runs the hook's listener until it returns.
// `hook_thread_id` is non-zero while the listener runs.
void input_hook_thread(platform::InputHook& hook, HookContext context);

// The drain's own memory: when the last kept pointer move was taken (never
// reset, also not between recordings) and the last recording whose stop
// marker it has handled.
struct DrainState {
  std::optional<platform::MonoTime> last_move;
  std::uint64_t ended = 0;
};

// One input taken off the channel at `now`: dropped when it belongs to no
// recording that is still being taken (an earlier one, or one whose stop
// marker has passed) or when it is a pointer move within `move_interval_ms`
// of the last kept one; otherwise stamped with the ms since `start_instant`
// and appended while the buffer holds fewer than 50,000 inputs. An input
// forwarded before a stop is kept even when the drain reaches it after the
// stop cleared `active`.
void drain_input(state::RecordedInput input, state::Recorder& recorder, DrainState& drain, platform::MonoTime now);

// Body of the recorder's drain: ends on a quit marker, or when the channel
// is closed and empty.
void recorder_drain_task(state::InputReceiver input_rx, state::Recorder& recorder, platform::Clock& clock);

// The recorder's two threads, the input hook's listener and the drain, owned
// by whoever starts them (the application's services). Both end and are
// joined in `stop` or on destruction. `recorder`, `hook` and `clock` outlive it.
class RecorderThreads {
 public:
  RecorderThreads(state::Recorder& recorder, platform::InputHook& hook, platform::Clock& clock)
      : recorder_(recorder), hook_(hook), clock_(clock) {}
  ~RecorderThreads() { stop(); }
  RecorderThreads(const RecorderThreads&) = delete;
  RecorderThreads& operator=(const RecorderThreads&) = delete;

  // Starts both threads, once per recorder (its `hook_started`): false, with
  // nothing started, when they were started before.
  bool start();
  // Stops the listener (asking until it has returned: a stop before it
  // listens would be lost), then ends the drain with a quit marker behind
  // whatever is still queued; joins both. Harmless when not started.
  void stop();

 private:
  state::Recorder& recorder_;
  platform::InputHook& hook_;
  platform::Clock& clock_;
  std::atomic<bool> hook_done_{false};
  std::thread hook_thread_;
  std::thread drain_thread_;
};

// Starts a recording at `now`: empties the buffer, sets the start instant,
// unpauses, and sets `active` last (so the drain never stamps an input
// against the old start). False, with nothing changed, while one is on.
bool begin_recording(state::Recorder& recorder, platform::MonoTime now);
// The pause and resume of the recording commands.
void set_recording_paused(state::Recorder& recorder, bool paused);

// Ends the recording (active, then paused cleared), waits until the drain has
// handled every input sent before (a marker through its channel), and
// converts the whole buffer. The buffer keeps its content until the next
// recording starts.
std::vector<storage::MacroEvent> stop_recorder(state::Recorder& recorder);
// Ends the recording like stop_recorder and empties the buffer.
void cancel_recorder(state::Recorder& recorder);

// Same length and order; each delay is the time since the previous input (0
// when the stamps go backwards).
std::vector<storage::MacroEvent> to_macro_events(const std::vector<state::RecordedInput>& inputs);

// The conversions of to_macro_events: a pointer coordinate to i32 (NaN gives
// 0, otherwise clamped and truncated toward zero) and a wheel count to its low
// 32 bits read as signed.
std::int32_t saturate_coordinate(double value);
std::int32_t low_32_bits(std::int64_t value);

}  // namespace velistra::engine
