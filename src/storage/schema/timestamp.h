#pragma once
// Points in time as the records store them: UTC, nanosecond precision, written
// as RFC 3339 text ("2024-05-01T00:00:00.500Z") and read with any offset.
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velistra::storage {

struct Timestamp {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 .. 999'999'999

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;

  static Timestamp from_system(std::chrono::system_clock::time_point t);
  // Saturates outside the system clock's range (years 1678 to 2262).
  std::chrono::system_clock::time_point to_system() const;
};

// The current UTC time from the system clock.
Timestamp utc_now();

// "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]Z": a fraction only when it is
// not zero, with 3, 6 or 9 digits, whichever is exact.
std::string format_rfc3339(const Timestamp& t);
// The same with the offset written "+00:00" (the execution log's started_at).
std::string format_rfc3339_offset(const Timestamp& t);

// Reads an RFC 3339 date-time with any offset ("Z", "+09:00", "UTC"), "T", "t"
// or a space between date and time. The error is the date parser's text, e.g.
// "input contains invalid characters" or "premature end of input".
std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text);

// t plus `secs` seconds, or nothing when the result leaves the range of
// representable times (years -262143 to 262143).
std::optional<Timestamp> add_seconds(const Timestamp& t, std::uint64_t secs);

}  // namespace velistra::storage
