/*
 * Turns a recorded macro into live input. The events are copied and their positions shifted onto
 * the front window, the player's run flags are claimed, and a thread then steps through the events
 * pass by pass. Each step waits for its deadline, honours pause and stop, and only then sends the
 * event, while a list of what is still down grows and shrinks with it. The run flags are the state
 * shared with the outside: stop and pause are read from them, and `running` must be cleared on the
 * way out or the player stays taken.
 */
#include "engine/player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "core/run_ranges.h"
#include "engine/keymap.h"
#include "state/event_names.h"

namespace velistra::engine {

using namespace std::chrono_literals;
using platform::HookButton;
using platform::HookKey;
using storage::MacroEvent;

namespace {

// The longest single sleep, so a stop or pause is looked for about every 50 ms even inside a delay
// of minutes.
constexpr auto kSlice = std::chrono::nanoseconds(50ms);

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  // Summed in 64 bits, where two 32-bit values cannot overflow, then clamped: 2147483647 + 10
  // stays 2147483647.
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int32_t saturating_neg(std::int32_t a) {
  // The lowest 32-bit value has no positive counterpart and negating it would overflow, so it
  // becomes the highest, one short of the true result.
  return a == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -a;
}

// Clears `running` however the loop is left, and releases what the macro
// still holds: a recording ends with the press of the key that stopped it,
// and a key left down would go on repeating into every program.
struct EndOfRun {
  state::RunFlags& flags;
  HeldInput& held;
  platform::InputSynth& input;
  bool done = false;
  void finish() {
    if (done) return;
    done = true;
    // Input comes up before `running` clears, so whoever sees the run as over does not meet its
    // releases still being sent.
    held.release_all(input);
    flags.running = false;
  }
  ~EndOfRun() {
    try {
      finish();
    } catch (...) {
      flags.running = false;
    }
  }
};

}  // namespace

// ---- window-relative positions ----

void shift_positions(std::vector<MacroEvent>& events, std::int32_t dx, std::int32_t dy) {
  // Only moves and scrolls are shifted; button events are played wherever the pointer then is.
  for (auto& event : events) {
    if (auto* move = std::get_if<MacroEvent::MouseMove>(&event.value)) {
      move->x = saturating_add(move->x, dx);
      move->y = saturating_add(move->y, dy);
    } else if (auto* scroll = std::get_if<MacroEvent::Scroll>(&event.value)) {
      scroll->x = saturating_add(scroll->x, dx);
      scroll->y = saturating_add(scroll->y, dy);
    }
  }
}

// Subtracts the front window's corner in place and returns that corner: with it at (100, 50), a
// move to (130, 70) becomes (30, 20). With no front window the events stay untouched and the
// result is empty.
std::optional<std::pair<std::int32_t, std::int32_t>> make_window_relative(std::vector<MacroEvent>& events,
                                                                          platform::Windows& windows) {
  auto origin = windows.foreground_origin();
  if (!origin) return std::nullopt;
  shift_positions(events, saturating_neg(origin->x), saturating_neg(origin->y));
  return std::pair{origin->x, origin->y};
}

std::vector<MacroEvent> playable_events(const storage::MacroData& macro, platform::Windows& windows) {
  // A copy, so the stored macro keeps its relative positions for the next run.
  std::vector<MacroEvent> events = macro.events;
  if (!macro.coord_origin) return events;
  // The stored positions are relative to the window's corner; put them on
  // the window where it is now, or where it was when nothing is in front.
  platform::PointI origin{macro.coord_origin->first, macro.coord_origin->second};
  if (auto now = windows.foreground_origin()) origin = *now;
  shift_positions(events, origin.x, origin.y);
  return events;
}

// ---- pacing ----

std::uint64_t scaled_wait_ms(double delay_ms, double speed, WaitRounding rounding) {
  const double q = delay_ms / speed;
  const double w = rounding == WaitRounding::Nearest ? std::round(q) : std::trunc(q);
  // Written as a negated test so that NaN, as from 0 / 0, also gives no wait. For 15 ms at speed 2
  // the quotient is 7.5: 8 to the nearest, 7 toward zero.
  if (!(w > 0.0)) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (w >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(w);
}

// The deadline starts at construction and each wait moves it on from where it stood, not from the
// present moment. After waits of 20 and 30 ms it lies 50 ms from the start, so time spent playing
// the first event shortens the second sleep instead of adding up.
Pacer::Pacer(platform::Clock& clock, const std::atomic<bool>& stop, const std::atomic<bool>& pause)
    : clock_(clock), stop_(stop), pause_(pause), deadline_(clock.monotonic()) {}

bool Pacer::hold_while_paused() {
  if (!pause_.load()) return !stopped();
  const auto began = clock_.monotonic();
  while (pause_.load()) {
    if (stopped()) return false;
    clock_.sleep_for(kSlice);
  }
  // The deadline moves by the length of the pause, so what was left of the delay is still left
  // afterwards.
  push_back(clock_.monotonic() - began);
  return !stopped();
}

bool Pacer::wait(std::uint64_t wait_ms) {
  using Dur = platform::MonoTime::duration;
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(platform::MonoTime::max() - deadline_).count();
  // Compared before any conversion, so a huge wait neither overflows the signed cast nor the
  // clock; it becomes the clock's last instant.
  if (room <= 0 || wait_ms >= static_cast<std::uint64_t>(room))
    deadline_ = platform::MonoTime::max();
  else
    push_back(std::chrono::milliseconds(static_cast<std::int64_t>(wait_ms)));
  for (;;) {
    if (stopped()) return false;
    if (!hold_while_paused()) return false;
    // Worked out anew each turn, since a pause may just have moved the deadline. One already past
    // returns at once without sleeping.
    const auto remaining = deadline_ - clock_.monotonic();
    if (remaining <= Dur::zero()) return true;
    clock_.sleep_for(std::min<std::chrono::nanoseconds>(remaining, kSlice));
  }
}

// Moves the deadline later, stopping at the clock's last instant.
void Pacer::push_back(std::chrono::nanoseconds d) {
  using Dur = platform::MonoTime::duration;
  const auto step = std::chrono::duration_cast<Dur>(d);
  if (step <= Dur::zero()) return;
  // Compares the room left instead of the sum, which could itself overflow.
  deadline_ = platform::MonoTime::max() - deadline_ <= step ? platform::MonoTime::max() : deadline_ + step;
}

// ---- held input ----

void HeldInput::pressed_key(HookKey key) {
  // A repeated press adds no second entry, so one release is sent and the order is that of the
  // first presses.
  if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
}
void HeldInput::released_key(HookKey key) { std::erase(keys_, key); }
void HeldInput::pressed_button(HookButton button) {
  if (std::find(buttons_.begin(), buttons_.end(), button) == buttons_.end()) buttons_.push_back(button);
}
void HeldInput::released_button(HookButton button) { std::erase(buttons_, button); }
void HeldInput::release_all(platform::InputSynth& input) {
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) (void)input.button_up(*it);
  // Latest first, so that modifiers come up after the keys pressed under them.
  for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) (void)input.key_up(*it);
  buttons_.clear();
  keys_.clear();
}

// ---- synthesis ----

HookButton to_hook_button(storage::MouseButton b) {
  switch (b) {
    case storage::MouseButton::Right: return HookButton{HookButton::Right, 0};
    case storage::MouseButton::Middle: return HookButton{HookButton::Middle, 0};
    case storage::MouseButton::Left: break;
  }
  return HookButton{HookButton::Left, 0};
}

void play_event(const MacroEvent& event, platform::InputSynth& input, HeldInput* held) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, MacroEvent::KeyDown>) {
          if (auto key = vk_to_key(e.vk)) {
            // The press comes first in the condition, so it is sent even without a `held` list,
            // and it is noted only if it succeeded.
            if (input.key_down(*key) && held) held->pressed_key(*key);
          }
        } else if constexpr (std::is_same_v<T, MacroEvent::KeyUp>) {
          if (auto key = vk_to_key(e.vk)) {
            (void)input.key_up(*key);
            if (held) held->released_key(*key);
          }
        } else if constexpr (std::is_same_v<T, MacroEvent::MouseMove>) {
          (void)input.move_to(static_cast<double>(e.x), static_cast<double>(e.y));
        } else if constexpr (std::is_same_v<T, MacroEvent::MouseDown>) {
          const auto b = to_hook_button(e.button);
          if (input.button_down(b) && held) held->pressed_button(b);
        } else if constexpr (std::is_same_v<T, MacroEvent::MouseUp>) {
          const auto b = to_hook_button(e.button);
          (void)input.button_up(b);
          if (held) held->released_button(b);
        } else if constexpr (std::is_same_v<T, MacroEvent::Scroll>) {
          (void)input.wheel(e.delta_x, e.delta_y);
        }
        // Wait: its delay has been waited out already.
      },
      event.value);
}

bool replay_step(const MacroEvent& event, double speed, WaitRounding rounding, Pacer& pacer,
                 platform::InputSynth& input, HeldInput& held) {
  if (pacer.stopped()) return false;
  const std::uint64_t wait = scaled_wait_ms(static_cast<double>(event.delay()), speed, rounding);
  // False means stopped, and the event is then not played. A zero wait skips the pacer, so pause
  // and stop are checked once more below.
  if (wait != 0 && !pacer.wait(wait)) return false;
  if (pacer.stopped() || !pacer.hold_while_paused()) return false;
  play_event(event, input, &held);
  return true;
}

// ---- the playback ----

void playback_loop(PlaybackJob job, PlaybackDevices devices) {
  state::RunFlags& flags = *job.flags;
  HeldInput held;
  // Declared after `held`, so it is destroyed first and can still use the list.
  EndOfRun end{flags, held, devices.input};
  Pacer pacer(devices.clock, flags.stop_requested, flags.paused);
  const std::uint64_t passes = core::run_passes(job.loop_count);

  const auto play_passes = [&] {
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
      std::uint64_t step = 0;
      for (const auto& event : job.events) {
        if (!replay_step(event, job.speed, WaitRounding::TowardZero, pacer, devices.input, held)) return false;
        state::emit_quietly(job.sink, state::events::playback_progress,
                            nlohmann::ordered_json{{"step_index", step}, {"total", job.total}, {"id", job.id}});
        ++step;
        if (event.delay() == 0) {
          if (devices.yield)
            devices.yield();
          else
            std::this_thread::yield();
        }
      }
    }
    return true;
  };
  bool failed = false;
  try {
    (void)play_passes();
  } catch (...) {
    // A synthesis failure (the display gone, say) ends the run: held input
    // is released and the page still hears that it ended.
    failed = true;
  }

  // Read once, so the outcome noted and the cursor step below agree even if the flag changes after
  // `running` clears.
  const bool stopped = flags.stop_requested.load();
  // Noted before `running` clears, so whoever sees the end finds how.
  try {
    flags.ends.note({job.name, state::run_outcome(failed, stopped)});
  } catch (...) {
  }
  // Done while this run still holds the player; later it could wipe the item a new run has set.
  flags.clear_item();
  end.finish();
  if (stopped) {
    if (auto p = devices.cursor.position()) (void)devices.cursor.set_position(*p);
  }
  state::emit_quietly(job.sink, state::events::playback_stopped, nlohmann::ordered_json(job.name));
}

bool spawn_playback(PlaybackJob job, PlaybackDevices devices) {
  if (job.flags == nullptr || !job.flags->try_claim()) return false;
  // The negated test also catches NaN; the speed is a divisor in scaled_wait_ms.
  if (!(job.speed >= core::kSlowestRunSpeed)) job.speed = core::kSlowestRunSpeed;
  // Kept apart because `job` is moved into the thread's function, and the handler below still
  // needs the flags.
  state::RunFlags* flags = job.flags;
  flags->set_item({job.id, job.name});
  try {
    flags->start_thread([job = std::move(job), devices = std::move(devices)]() mutable {
      state::RunFlags* f = job.flags;
      try {
        playback_loop(std::move(job), std::move(devices));
      } catch (...) {
        f->clear_item();
        f->running = false;  // an abnormal end still frees the player
      }
    });
  } catch (...) {
    flags->clear_item();
    flags->running = false;  // no thread: nothing runs
    return false;
  }
  return true;
}

bool start_macro_playback(const state::AppHandle& app, const storage::MacroData& macro, double speed,
                          std::uint32_t loop_count) {
  PlaybackJob job;
  job.events = playable_events(macro, app.platform.windows);
  job.id = macro.id;
  job.name = macro.name;
  job.speed = speed;
  job.loop_count = loop_count;
  job.total = job.events.size();
  // The job keeps plain pointers into `app`, which must therefore outlive the playback thread.
  job.flags = &app.state.player;
  job.sink = &app.events;
  const platform::Platform& p = app.platform;
  return spawn_playback(std::move(job), PlaybackDevices{p.input, p.cursor, p.clock, {}});
}

}  // namespace velistra::engine
