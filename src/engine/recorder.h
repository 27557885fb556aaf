#pragma once
// Input recording: the global hook's callback (hotkeys and forwarding), the
// drain that thins pointer moves, stamps and buffers inputs, and the
// conversion of a recording into macro events.
#include <cstdint>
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

// The drain's own memory: when the last kept pointer move was taken. It is
// never reset, also not between recordings.
struct DrainState {
  std::optional<platform::MonoTime> last_move;
};

// One input taken off the channel at `now`: dropped when no recording is on
// or when it is a pointer move within `move_interval_ms` of the last kept
// one; otherwise stamped with the ms since `start_instant` and appended
// while the buffer holds fewer than 50,000 inputs.
void drain_input(state::RecordedInput input, state::Recorder& recorder, DrainState& drain,
                 platform::MonoTime now);

// Body of the recorder's drain: ends when the channel is closed and empty.
void recorder_drain_task(state::InputReceiver input_rx, state::Recorder& recorder,
                         platform::Clock& clock);

// Starts the hook thread and the drain, once per recorder: gives false (and
// starts nothing) when they were started before. Both run detached for the
// life of the process; `hook` and `clock` must live as long.
bool start_recorder(state::Recorder& recorder, platform::InputHook& hook,
                    platform::Clock& clock);
// The same on the application's recorder, hook and clock (start-up).
bool start_recorder(const state::AppHandle& app);

// Ends the recording (active, then paused cleared), lets inputs the drain had
// already accepted land for 50 ms, and converts the whole buffer. The buffer
// keeps its content until the next recording starts.
std::vector<storage::MacroEvent> stop_recorder(state::Recorder& recorder,
                                               platform::Clock& clock);

// Same length and order; each delay is the time since the previous input (0
// when the stamps go backwards).
std::vector<storage::MacroEvent> to_macro_events(const std::vector<state::RecordedInput>& inputs);

// The conversions of to_macro_events: a pointer coordinate to i32 (NaN gives
// 0, otherwise clamped and truncated toward zero) and a wheel count to its low
// 32 bits read as signed.
std::int32_t saturate_coordinate(double value);
std::int32_t low_32_bits(std::int64_t value);

}  // namespace velistra::engine
