#pragma once
// A stop that a thread waits for beside its own timing: `request` ends every
// wait at once, so a loop that sleeps between rounds needs no short slices
// to see it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace velistra::core {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the stop (for good) and wakes every waiter.
  void request();
  bool requested() const;
  // Waits `d` of real time; false when the stop came first (or was there).
  bool wait_for(std::chrono::nanoseconds d);

  // For waits on another condition variable: `wake` is called on a request
  // for as long as the returned registration lives.
  class Waker {
   public:
    Waker(StopSignal& stop, std::function<void()> wake);
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

   private:
    StopSignal& stop_;
    std::uint64_t id_;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool requested_ = false;
  std::uint64_t next_waker_ = 0;
  std::map<std::uint64_t, std::function<void()>> wakers_;
};

}  // namespace velistra::core
