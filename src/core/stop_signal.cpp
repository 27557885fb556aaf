/*
 * Keeps one stop flag under a mutex and announces it in two ways: a condition variable for
 * `wait_for`, and registered callbacks for threads that block elsewhere.
 */
#include "core/stop_signal.h"

#include <vector>

namespace velistra::core {

void StopSignal::request() {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(mutex_);
    // Only the first request gets past this, so a repeated one runs no callback again.
    if (requested_) return;
    requested_ = true;
    for (const auto& [id, w] : wakers_) wake.push_back(w);
  }
  cv_.notify_all();
  // Outside the lock: a waker takes its own waiter's lock.
  for (const auto& w : wake) w();
}

bool StopSignal::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool StopSignal::wait_for(std::chrono::nanoseconds d) {
  std::unique_lock lock(mutex_);
  // The predicate's final value is negated: a stop set beforehand gives false without waiting.
  return !cv_.wait_for(lock, d, [this] { return requested_; });
}

StopSignal::Waker::Waker(StopSignal& stop, std::function<void()> wake) : stop_(stop) {
  std::lock_guard lock(stop_.mutex_);
  id_ = stop_.next_waker_++;
  stop_.wakers_.emplace(id_, std::move(wake));
}

StopSignal::Waker::~Waker() {
  std::lock_guard lock(stop_.mutex_);
  stop_.wakers_.erase(id_);
}

}  // namespace velistra::core
