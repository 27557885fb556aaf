#pragma once
// The speed and loop count of a macro's playback or a stored script's run,
// one home for every surface that takes them (the page, MCP, schedules) and
// for the runners.
#include <cstdint>

namespace velistra::core {

// What a caller may ask for: MCP clamps into it, a schedule is refused outside it.
inline constexpr double kMinRunSpeed = 0.1;
inline constexpr double kMaxRunSpeed = 10.0;
// What a runner raises a lower (or NaN) speed to before it starts.
inline constexpr double kSlowestRunSpeed = 0.01;

// A loop count of 0 runs until stopped: as many passes as 32 bits count.
inline constexpr std::uint64_t kEndlessRunPasses = 4294967295ull;
constexpr std::uint64_t run_passes(std::uint32_t loop_count) {
  return loop_count == 0 ? kEndlessRunPasses : loop_count;
}

}  // namespace velistra::core
