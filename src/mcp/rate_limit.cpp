/*
 * Counts admissions under a mutex in a window that opens at the first check and reopens at the
 * first check made a full window later.
 */
#include "mcp/rate_limit.h"

namespace velistra::mcp {

RateLimiter::RateLimiter() : RateLimiter([] { return std::chrono::steady_clock::now(); }) {}
RateLimiter::RateLimiter(Clock clock) : clock_(std::move(clock)) {}

bool RateLimiter::check() {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (!window_start_) window_start_ = now;
  auto elapsed = now - *window_start_;
  // A clock that steps back counts as no time passed, so the window and its count stay.
  if (elapsed < std::chrono::steady_clock::duration::zero()) elapsed = {};
  if (elapsed >= kWindow) {
    window_start_ = now;
    count_ = 1;
    return true;
  }
  if (count_ < kMaxPerWindow) {
    ++count_;
    return true;
  }
  return false;
}

RateLimiter& process_rate_limiter() {
  static RateLimiter limiter;
  return limiter;
}

bool check_rate_limit() { return process_rate_limiter().check(); }

}  // namespace velistra::mcp
