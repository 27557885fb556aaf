#pragma once
// What one request to a local endpoint of ours may take: the MCP endpoint
// and the page bridge of the browser shell hold their clients to these.
#include <chrono>
#include <cstddef>

namespace velistra::http_limits {

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderFields = 64;
// From the first byte of a request to the end of its head, and for its body.
inline constexpr std::chrono::milliseconds kHeadDeadline{10'000};
inline constexpr std::chrono::milliseconds kBodyDeadline{30'000};

}  // namespace velistra::http_limits
