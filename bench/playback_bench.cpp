// Playback pacing on the real clock: 2,000 events 5 ms apart at speed 1,
// played by the player and by a literal loop that sleeps each wait in relative
// slices. Prints one line:
//   playback events=<n> interval_ms=<d> ours_lateness_ms=<x> ours_worst_ms=<w>
//   literal_lateness_ms=<y> ratio=<y/x> under_2ms=<yes|no>
// Lateness is the time of the last synthesised event minus its due time; the
// player's figure is the median of three runs (a loaded machine can delay one
// wake-up by milliseconds), its worst run is printed beside it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/player.h"
#include "platform/sim/sim_desktop.h"
#include "state/event_sink.h"

namespace {

// The windows are not the subject here: progress events go nowhere.
class NullSink final : public velistra::state::EventSink {
 public:
  velistra::Status emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
};

using namespace std::chrono_literals;
using velistra::Status;
using velistra::platform::HookButton;
using velistra::platform::HookKey;
using velistra::storage::MacroEvent;

constexpr int kEvents = 2000;
constexpr std::uint64_t kIntervalMs = 5;

// Stamps every synthesised input with the real monotonic time.
class StampingInput final : public velistra::platform::InputSynth {
 public:
  explicit StampingInput(velistra::platform::InputSynth& inner) : inner_(inner) {}
  Status key_down(HookKey k) override { return stamp(inner_.key_down(k)); }
  Status key_up(HookKey k) override { return stamp(inner_.key_up(k)); }
  Status button_down(HookButton b) override { return stamp(inner_.button_down(b)); }
  Status button_up(HookButton b) override { return stamp(inner_.button_up(b)); }
  Status move_to(double x, double y) override { return stamp(inner_.move_to(x, y)); }
  Status wheel(std::int64_t dx, std::int64_t dy) override { return stamp(inner_.wheel(dx, dy)); }
  Status type_unit(char16_t u) override { return stamp(inner_.type_unit(u)); }
  std::chrono::steady_clock::time_point last() const { return last_; }

 private:
  Status stamp(Status s) {
    last_ = std::chrono::steady_clock::now();
    return s;
  }
  velistra::platform::InputSynth& inner_;
  std::chrono::steady_clock::time_point last_{};
};

std::vector<MacroEvent> macro() {
  std::vector<MacroEvent> events;
  for (int i = 0; i < kEvents; ++i) events.emplace_back(MacroEvent::MouseMove{kIntervalMs, i % 800, i % 600});
  return events;
}

double lateness_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point last) {
  const auto due = start + std::chrono::milliseconds(kIntervalMs * kEvents);
  return std::chrono::duration<double, std::milli>(last - due).count();
}

// The waits as the slices alone would give them: every slice is slept
// relative to the moment it starts, so oversleeping adds up.
double literal_run(velistra::platform::Clock& clock, StampingInput& input) {
  const auto events = macro();
  const auto start = std::chrono::steady_clock::now();
  for (const auto& e : events) {
    std::uint64_t wait = e.delay();
    while (wait != 0) {
      const std::uint64_t slice = std::min<std::uint64_t>(wait, 50);
      clock.sleep_for(std::chrono::milliseconds(slice));
      wait -= slice;
    }
    velistra::engine::play_event(e, input);
  }
  return lateness_ms(start, input.last());
}

double player_run(velistra::platform::Clock& clock, StampingInput& input, velistra::platform::Cursor& cursor) {
  NullSink shell;
  velistra::state::RunFlags flags;
  velistra::engine::PlaybackJob job;
  job.events = macro();
  job.total = job.events.size();
  job.name = "bench";
  job.flags = &flags;
  job.sink = &shell;
  flags.try_claim();
  const auto start = std::chrono::steady_clock::now();
  velistra::engine::playback_loop(std::move(job), {input, cursor, clock, {}});
  return lateness_ms(start, input.last());
}

}  // namespace

int main() {
  velistra::platform::sim::SimDesktop desktop;
  auto plat = desktop.platform();
  velistra::platform::SystemClock clock;
  StampingInput input(plat.input);

  const double literal = literal_run(clock, input);
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    desktop.clear_synth_log();
    runs.push_back(player_run(clock, input, plat.cursor));
  }
  std::sort(runs.begin(), runs.end());
  const double ours = runs[1];
  // A lateness below the clock's resolution still gives a finite ratio.
  const double ratio = literal / std::max(ours, 0.001);
  std::printf(
      "playback events=%d interval_ms=%llu ours_lateness_ms=%.3f ours_worst_ms=%.3f "
      "literal_lateness_ms=%.3f ratio=%.1f under_2ms=%s\n",
      kEvents, static_cast<unsigned long long>(kIntervalMs), ours, runs[2], literal, ratio, ours < 2.0 ? "yes" : "no");
  return 0;
}
