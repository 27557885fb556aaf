#pragma once
// Fixed one-second window admitting at most 100 handshake requests, shared by
// every client. The clock is injectable so that tests run on virtual time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace velistra::mcp {

class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::uint32_t kMaxPerWindow = 100;
  static constexpr std::chrono::seconds kWindow{1};

  RateLimiter();  // the steady clock
  explicit RateLimiter(Clock clock);

  // True when the request is admitted; refused requests are not counted.
  bool check();

 private:
  Clock clock_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> window_start_;
  std::uint32_t count_ = 0;
};

// The process-wide window of the endpoint.
RateLimiter& process_rate_limiter();
bool check_rate_limit();

}  // namespace velistra::mcp
