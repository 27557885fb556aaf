#pragma once
// Virtual time for tests. Time moves only through sleeps (or `advance`).
//
// Auto mode: a sleeping thread waits until its deadline is the earliest of
// all sleepers and every other thread that sleeps on this clock is asleep
// too (or has been busy for a short real-time grace), then moves time to its
// deadline. Several threads' sleeps thus end in deadline order, and a test
// of a 1-hour wait takes no real time.
// Manual mode: sleepers wait until `advance` moves time past their deadline.
#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/platform.h"

namespace velistra::platform::sim {

class VirtualClock final : public Clock {
 public:
  enum class Mode { Auto, Manual };
  explicit VirtualClock(Mode mode = Mode::Auto);
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  MonoTime monotonic() override;
  UtcTime utc() override;
  void sleep_for(std::chrono::nanoseconds d) override;
  // Ends at the deadline or as soon as the stop comes, whichever is first.
  bool sleep_unless(std::chrono::nanoseconds d, core::StopSignal& stop) override;

  // Virtual time elapsed since construction.
  std::chrono::nanoseconds elapsed() const;
  void set_utc(UtcTime now);  // the UTC reading at the current virtual instant
  void advance(std::chrono::nanoseconds d);
  // Counts the calling thread among those that time waits for from now on
  // (sleep_for does so by itself on a thread's first sleep); lets threads
  // that start together take part before the first of them sleeps.
  void attach_current_thread();
  // Threads currently inside sleep_for.
  std::size_t sleepers() const;
  // Waits (real time, at most `timeout`) until at least n threads sleep.
  bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  struct State;

 private:
  void sleep(std::chrono::nanoseconds d, core::StopSignal* stop);
  std::shared_ptr<State> state_;
};

}  // namespace velistra::platform::sim
