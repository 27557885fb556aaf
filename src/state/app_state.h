#pragma once
// The one process-wide state of the native side, shared by every command
// handler, background task and the MCP server. Created once at start-up and
// never replaced; flags and codes are sequentially consistent atomics that
// readers poll without blocking, the other values sit behind locks.
// Who writes which member, and under which lock: docs/architecture.md,
// "Who writes which state" (readers may be anyone).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <future>
#include <optional>
#include <variant>
#include <vector>

#include "state/channel.h"
#include "state/event_sink.h"
#include "state/guarded.h"
#include "state/run_flags.h"
#include "platform/hook_key.h"
#include "platform/platform.h"
#include "storage/schema/macro.h"
#include "storage/schema/schedule.h"
#include "storage/schema/settings.h"

namespace velistra::storage {
class DataFolder;
}

namespace velistra::state {

// One byte on the hotkey channel.
enum class HotkeyAction : std::uint8_t { Record = 0, Play = 1, Pause = 2 };

// One buffered input of a recording.
struct RecordedInput {
  platform::HookEvent event;
  std::uint64_t at_ms = 0;      // ms from start_instant; the drain fills it in
  std::uint64_t recording = 0;  // the recording it was forwarded in (Recorder::recording)
};

// A marker on the recorder's input channel: the drain settles `handled` once
// every input sent before it has been handled, and with `quit` it then ends.
// `ends_recording` (not 0) is the recording that has stopped: inputs of it
// that come after the marker are dropped.
struct DrainMarker {
  std::shared_ptr<std::promise<void>> handled;
  bool quit = false;
  std::uint64_t ends_recording = 0;
};
using RecorderMessage = std::variant<RecordedInput, DrainMarker>;

using HotkeySender = Sender<HotkeyAction>;
using HotkeyReceiver = Receiver<HotkeyAction>;
using InputSender = Sender<RecorderMessage>;
using InputReceiver = Receiver<RecorderMessage>;

inline constexpr std::size_t kMaxRecordedInputs = 50'000;
inline constexpr std::uint32_t kDefaultRecordHotkeyVk = 120;  // F9
inline constexpr std::uint32_t kDefaultPlayHotkeyVk = 116;    // F5
inline constexpr std::uint32_t kDefaultPauseHotkeyVk = 117;   // F6

// The recording's flags and buffer. The engine's recorder functions
// (begin_recording, set_recording_paused, stop_recorder, cancel_recorder) are
// the only writers besides the drain; the hook callback only reads.
struct Recorder {
  explicit Recorder(HotkeySender tx) : hotkey_tx(std::move(tx)) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::atomic<bool> active{false};                   // a recording is on (paused or not)
  std::atomic<bool> paused{false};                   // the hook callback forwards nothing while set
  std::atomic<std::uint64_t> recording{0};           // number of the current (or last) recording
  Guarded<std::vector<RecordedInput>> input_buffer;  // at most kMaxRecordedInputs
  Guarded<std::optional<platform::MonoTime>> start_instant;
  std::atomic<std::uint32_t> hook_thread_id{0};  // set by the input-hook thread while it runs
  std::atomic<bool> hook_started{false};         // false to true once, at start-up
  HotkeySender hotkey_tx;                        // the hook callback sends on a copy
  Guarded<InputSender> drain_tx;                 // to the drain while it runs (its markers)
  std::atomic<std::uint32_t> record_hotkey_vk{kDefaultRecordHotkeyVk};
  std::atomic<std::uint32_t> play_hotkey_vk{kDefaultPlayHotkeyVk};
  std::atomic<std::uint32_t> pause_hotkey_vk{kDefaultPauseHotkeyVk};
  std::atomic<std::uint32_t> move_interval_ms{0};  // least ms between two recorded moves
  // The code of the record hotkey while its press is held (0 otherwise), so
  // that its release is kept out of the recording too.
  std::atomic<std::uint32_t> record_key_held{0};
};

using ScheduleList = Guarded<std::vector<storage::Schedule>>;
using SharedScheduleList = std::shared_ptr<ScheduleList>;

struct AppState {
  AppState(HotkeySender hotkey_tx, storage::AppSettings initial_settings)
      : recorder(std::move(hotkey_tx)), settings(std::move(initial_settings)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Recorder recorder;
  RunFlags player;  // macro playback
  RunFlags script;  // script runs
  SharedScheduleList schedules = std::make_shared<ScheduleList>();
  // Events set aside by "stop_recording_pending"; absent and empty differ.
  Guarded<std::optional<std::vector<storage::MacroEvent>>> pending_events;
  // Writers save "settings.json" while they still hold this lock.
  Guarded<storage::AppSettings> settings;
};

// What background tasks and handlers reach the program through: the state,
// the events, the desktop and the data folder's stores. Cheap to copy; what
// it refers to outlives every holder.
struct AppHandle {
  AppState& state;
  EventSink& events;  // the window shell in the program
  platform::Platform platform;
  const storage::DataFolder& storage;  // found once at start-up
};

struct NewAppState {
  std::shared_ptr<AppState> state;
  HotkeyReceiver hotkey_rx;  // moved into the hotkey bridge
};

// A fresh state over `settings` without reading anything: preset hotkey
// codes 120/116/117, the mouse-move interval saturated to 32 bits.
NewAppState new_app_state(storage::AppSettings settings);
SharedScheduleList new_schedule_list();

}  // namespace velistra::state
