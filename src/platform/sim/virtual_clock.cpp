#include "platform/sim/virtual_clock.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/stop_signal.h"
#include "core/thread_own.h"

namespace velistra::platform::sim {

using std::chrono::nanoseconds;

namespace {
// How long the earliest sleeper waits for busy threads to go to sleep before it
// moves time on anyway (threads that sleep on the clock once and then block on
// something else must not hold time up for ever).
constexpr auto kGrace = std::chrono::milliseconds(25);
}  // namespace

struct VirtualClock::State {
  Mode mode;
  mutable std::mutex m;
  std::condition_variable cv;
  nanoseconds now{0};
  UtcTime utc_base = std::chrono::system_clock::now();
  nanoseconds utc_at{0};
  std::set<std::pair<nanoseconds, std::uint64_t>> sleeping;  // (deadline, ticket)
  std::uint64_t next_ticket = 0;
  std::size_t participants = 0;  // live threads that have slept on this clock
  std::uint64_t activity = 0;    // bumped whenever a sleeper comes or goes

  explicit State(Mode md) : mode(md) {}
};

namespace {

// Counts the threads that sleep on a clock, so that a sleeper can tell whether
// every other such thread is asleep; a thread's end takes it out again.
struct ThreadRegistry {
  std::vector<std::weak_ptr<VirtualClock::State>> states;
  ~ThreadRegistry() {
    for (auto& w : states) {
      if (auto s = w.lock()) {
        std::lock_guard lock(s->m);
        --s->participants;
        ++s->activity;
        s->cv.notify_all();
      }
    }
  }
};
// Called with the state's lock held.
void join_as_participant(const std::shared_ptr<VirtualClock::State>& s) {
  auto& v = core::thread_own<ThreadRegistry>().states;
  std::erase_if(v, [](const auto& w) { return w.expired(); });
  for (auto& w : v)
    if (w.lock() == s) return;
  v.push_back(s);
  ++s->participants;
}

}  // namespace

VirtualClock::VirtualClock(Mode mode) : state_(std::make_shared<State>(mode)) {}
VirtualClock::~VirtualClock() = default;

MonoTime VirtualClock::monotonic() {
  std::lock_guard lock(state_->m);
  // A fixed, far-from-zero epoch so that subtracting a few hours never wraps.
  return MonoTime(std::chrono::hours(24 * 365)) + std::chrono::duration_cast<MonoTime::duration>(state_->now);
}

UtcTime VirtualClock::utc() {
  std::lock_guard lock(state_->m);
  return state_->utc_base + std::chrono::duration_cast<UtcTime::duration>(state_->now - state_->utc_at);
}

nanoseconds VirtualClock::elapsed() const {
  std::lock_guard lock(state_->m);
  return state_->now;
}

void VirtualClock::set_utc(UtcTime now) {
  std::lock_guard lock(state_->m);
  state_->utc_base = now;
  state_->utc_at = state_->now;
}

void VirtualClock::advance(nanoseconds d) {
  if (d <= nanoseconds::zero()) return;
  std::lock_guard lock(state_->m);
  state_->now += d;
  state_->cv.notify_all();
}

void VirtualClock::attach_current_thread() {
  std::lock_guard lock(state_->m);
  join_as_participant(state_);
}

std::size_t VirtualClock::sleepers() const {
  std::lock_guard lock(state_->m);
  return state_->sleeping.size();
}

bool VirtualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->m);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->sleeping.size() >= n; });
}

void VirtualClock::sleep_for(nanoseconds d) { sleep(d, nullptr); }

bool VirtualClock::sleep_unless(nanoseconds d, core::StopSignal& stop) {
  // The stop wakes this clock's sleepers so that they look at it.
  core::StopSignal::Waker waker(stop, [state = state_] {
    std::lock_guard lock(state->m);
    state->cv.notify_all();
  });
  sleep(d, &stop);
  return !stop.requested();
}

void VirtualClock::sleep(nanoseconds d, core::StopSignal* stop) {
  if (d <= nanoseconds::zero() || (stop && stop->requested())) return;
  auto& s = *state_;
  const auto stopped = [stop] { return stop && stop->requested(); };
  std::unique_lock lock(s.m);
  join_as_participant(state_);
  const auto key = std::make_pair(s.now + d, s.next_ticket++);
  const nanoseconds deadline = key.first;
  s.sleeping.insert(key);
  ++s.activity;
  s.cv.notify_all();

  while (s.now < deadline && !stopped()) {
    if (s.mode == Mode::Manual || *s.sleeping.begin() != key) {
      s.cv.wait(lock);
      continue;
    }
    // Earliest sleeper: time may jump to our deadline once no other thread
    // that uses the clock is running (it might still ask for an earlier one).
    const std::size_t busy = s.participants - s.sleeping.size();
    if (busy == 0) {
      s.now = deadline;
      break;
    }
    const std::uint64_t seen = s.activity;
    const bool changed = s.cv.wait_for(lock, kGrace, [&] {
      return s.activity != seen || s.now >= deadline || *s.sleeping.begin() != key || stopped();
    });
    if (!changed) {
      s.now = deadline;
      break;
    }
  }
  s.sleeping.erase(key);
  ++s.activity;
  s.cv.notify_all();
}

}  // namespace velistra::platform::sim
