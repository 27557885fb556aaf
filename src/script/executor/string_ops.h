#pragma once
// Pure parts of the text commands, kept apart so that their limits can be
// tested without a run.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velistra::script {

inline constexpr std::size_t kStrReplaceMaxBytes = 10485760;  // 10 MiB of UTF-8

// Every non-overlapping occurrence of search, from the left, replaced; an
// empty search matches before every character and at the end. The size of
// the result is worked out first: nothing when it would exceed max_bytes,
// without building it.
std::optional<std::string> str_replace_limited(std::string_view text, std::string_view search,
                                               std::string_view replacement,
                                               std::size_t max_bytes = kStrReplaceMaxBytes);

// RANDOM's draw: min + (max - min) * u / 4294967295 with u from the clock's
// nanoseconds mixed with a per-command value.
double random_draw(double min, double max, std::uint64_t per_command,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace velistra::script
