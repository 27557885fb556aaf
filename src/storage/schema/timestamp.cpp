/*
 * Converts a Timestamp to and from the system clock and RFC 3339 text, with its own calendar
 * arithmetic. A Timestamp is whole seconds since 1970 in UTC plus nanoseconds that count forward,
 * also before 1970. Formatting splits the seconds into days and time of day and turns the days
 * into a date. Parsing walks the text with a Scan, turns the date back into days and takes off the
 * offset. Parsed times and results of add_seconds stay within the years 0 to 9999.
 */
#include "storage/schema/timestamp.h"

#include <cstdio>

namespace velistra::storage {

namespace {

constexpr std::int64_t kNanosPerSec = 1'000'000'000;
// The years that a four-digit year holds: every time written reads back.
constexpr std::int64_t kMinYear = 0;
constexpr std::int64_t kMaxYear = 9999;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the year's end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. For March, m + -3 wraps round in unsigned arithmetic and
  // still gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days. 1970-01-01 gives era 4 and doe 135080: 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t y;
  unsigned m, d;
};

// The inverse of days_from_civil. Day 0 becomes 719468, so era 4, doe 135080, yoe 369, doy 306 and
// mp 10, which is 1 January; the last line adds the year back to give 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Division that rounds down, where C++ rounds towards zero. One second before 1970 must fall on
// day -1, not day 0: floor_div(-1, 86400) is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

const std::int64_t kMinSeconds = days_from_civil(kMinYear, 1, 1) * 86400;
// The last second of 9999-12-31, so the bound itself is still a valid time.
const std::int64_t kMaxSeconds = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;

std::string format_with(const Timestamp& t, const char* offset) {
  const std::int64_t days = floor_div(t.seconds, 86400);
  // In 0..86399 because days was rounded down. For seconds -1 and nanos 500000000 the result is
  // 1969-12-31T23:59:59.500.
  const std::int64_t secs = t.seconds - days * 86400;
  const Civil c = civil_from_days(days);
  char buf[96];
  int n;
  if (c.y >= 0 && c.y <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(c.y));
  } else {
    // Outside four digits the year gets a sign, as in "+10000"; parse_rfc3339 does not accept that
    // form.
    n = std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(c.y));
  }
  n += std::snprintf(buf + n, sizeof buf - n, "-%02u-%02uT%02d:%02d:%02d", c.m, c.d, static_cast<int>(secs / 3600),
                     static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  // Uses the shortest of three, six or nine digits that loses nothing: 120000000 gives ".120",
  // 1500000 gives ".001500", and 0 gives no fraction.
  if (t.nanos != 0) {
    if (t.nanos % 1'000'000 == 0) {
      n += std::snprintf(buf + n, sizeof buf - n, ".%03u", t.nanos / 1'000'000);
    } else if (t.nanos % 1'000 == 0) {
      n += std::snprintf(buf + n, sizeof buf - n, ".%06u", t.nanos / 1'000);
    } else {
      n += std::snprintf(buf + n, sizeof buf - n, ".%09u", t.nanos);
    }
  }
  std::string out(buf, static_cast<std::size_t>(n));
  out += offset;
  return out;
}

// The date parser's outcomes, with its texts.
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";

// A cursor over the text: s is what remains, and a step that succeeds removes what it read. A
// failed step sets error and removes nothing. Later steps do not look at error, so the caller has
// to test failed() after each one.
struct Scan {
  std::string_view s;
  const char* error = nullptr;

  bool failed() const { return error != nullptr; }

  // min..max ASCII digits.
  std::int64_t number(std::size_t min, std::size_t max) {
    std::int64_t n = 0;
    std::size_t i = 0;
    for (; i < s.size() && i < max; ++i) {
      const char c = s[i];
      if (c < '0' || c > '9') break;
      // Tested before multiplying, so n cannot overflow whatever max a caller passes.
      if (n > (INT64_MAX - (c - '0')) / 10) {
        error = kOutOfRange;
        return 0;
      }
      n = n * 10 + (c - '0');
    }
    if (i < min) {
      // Too few digits: the text ended, or something else came.
      error = i == s.size() ? kTooShort : kInvalid;
      return 0;
    }
    s.remove_prefix(i);
    return n;
  }

  void literal(char c) {
    if (s.empty()) {
      error = kTooShort;
    } else if (s.front() != c) {
      error = kInvalid;
    } else {
      s.remove_prefix(1);
    }
  }

  void trim_ws() {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                          s.front() == '\f' || s.front() == '\v')) {
      s.remove_prefix(1);
    }
  }
};

}  // namespace

Timestamp Timestamp::from_system(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Rounded down so that nanos is not negative: 1 ns before 1970 becomes seconds -1 and nanos
  // 999999999.
  const std::int64_t secs = floor_div(ns, kNanosPerSec);
  return {secs, static_cast<std::uint32_t>(ns - secs * kNanosPerSec)};
}

std::chrono::system_clock::time_point Timestamp::to_system() const {
  using namespace std::chrono;
  // The system clock counts nanoseconds in 64 bits (years 1678 to 2262): saturate outside.
  constexpr std::int64_t kLimit = INT64_MAX / kNanosPerSec - 1;
  // kLimit stays a second short of the full range, which leaves room for nanos to be added below.
  if (seconds > kLimit) return system_clock::time_point::max();
  if (seconds < -kLimit) return system_clock::time_point::min();
  return system_clock::time_point(
      duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

Timestamp utc_now() { return Timestamp::from_system(std::chrono::system_clock::now()); }

std::string format_rfc3339(const Timestamp& t) { return format_with(t, "Z"); }
std::string format_rfc3339_offset(const Timestamp& t) { return format_with(t, "+00:00"); }

std::optional<Timestamp> add_seconds(const Timestamp& t, std::uint64_t secs) {
  // Compared before adding, so even the largest secs cannot overflow. The difference is meaningful
  // only for a t no later than kMaxSeconds.
  if (secs > static_cast<std::uint64_t>(kMaxSeconds - t.seconds)) return std::nullopt;
  return Timestamp{t.seconds + static_cast<std::int64_t>(secs), t.nanos};
}

std::expected<Timestamp, std::string> parse_rfc3339(std::string_view text) {
  Scan sc{text};
  auto err = [&](const char* e) { return std::unexpected(std::string(e)); };

  // Date: year (exactly four digits: "24-05-01" is no year 0024, and a
  // sign is no part of RFC 3339), "-", month, "-", day.
  const std::int64_t year = sc.number(4, 4);
  if (sc.failed()) return err(sc.error);
  sc.literal('-');
  if (sc.failed()) return err(sc.error);
  const std::int64_t month = sc.number(1, 2);
  if (sc.failed()) return err(sc.error);
  if (month < 1 || month > 12) return err(kOutOfRange);
  sc.literal('-');
  if (sc.failed()) return err(sc.error);
  const std::int64_t day = sc.number(1, 2);
  if (sc.failed()) return err(sc.error);
  if (day < 1 || day > 31) return err(kOutOfRange);

  // Checked before front(), which needs a character to look at.
  if (sc.s.empty()) return err(kTooShort);
  if (sc.s.front() != 'T' && sc.s.front() != 't' && sc.s.front() != ' ') return err(kInvalid);
  sc.s.remove_prefix(1);

  // Time: hours ":" minutes ":" seconds [ "." fraction ].
  const std::int64_t hour = sc.number(1, 2);
  if (sc.failed()) return err(sc.error);
  if (hour > 23) return err(kOutOfRange);
  sc.literal(':');
  if (sc.failed()) return err(sc.error);
  const std::int64_t minute = sc.number(1, 2);
  if (sc.failed()) return err(sc.error);
  if (minute > 59) return err(kOutOfRange);
  sc.literal(':');
  if (sc.failed()) return err(sc.error);
  std::int64_t second = sc.number(1, 2);
  if (sc.failed()) return err(sc.error);
  // 60 is let through at any minute: 12:30:60 becomes 12:31:00.
  if (second > 60) return err(kOutOfRange);
  std::int64_t nanos = 0;
  if (!sc.s.empty() && sc.s.front() == '.') {
    sc.s.remove_prefix(1);
    // The drop in size tells how many digits number() took, which its value alone cannot: "5" and
    // "05" both give 5.
    const std::size_t before = sc.s.size();
    const std::int64_t v = sc.number(1, 9);
    if (sc.failed()) return err(sc.error);
    static constexpr std::int64_t kScale[] = {0,      100'000'000, 10'000'000, 1'000'000, 100'000,
                                              10'000, 1'000,       100,        10,        1};
    // Scales by the digit count: ".25" is 25 with two digits, times 10'000'000, so 250000000 ns.
    // Digits after the ninth are skipped next, without rounding.
    nanos = v * kScale[before - sc.s.size()];
    while (!sc.s.empty() && sc.s.front() >= '0' && sc.s.front() <= '9') sc.s.remove_prefix(1);
  }
  sc.trim_ws();

  // Offset: "UTC" in any case, "Z"/"z", or a sign, hours, an optional ":" and minutes.
  std::int64_t offset = 0;
  // Setting bit 0x20 turns an ASCII capital into its small letter. The offset stays 0 here and for
  // "Z".
  if (sc.s.size() >= 3 && (sc.s[0] | 0x20) == 'u' && (sc.s[1] | 0x20) == 't' && (sc.s[2] | 0x20) == 'c') {
    sc.s.remove_prefix(3);
  } else if (!sc.s.empty() && (sc.s.front() == 'Z' || sc.s.front() == 'z')) {
    sc.s.remove_prefix(1);
  } else {
    bool negative;
    if (sc.s.empty()) return err(kTooShort);
    if (sc.s.front() == '+') {
      negative = false;
      sc.s.remove_prefix(1);
    } else if (sc.s.front() == '-') {
      negative = true;
      sc.s.remove_prefix(1);
    } else if (sc.s.starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
      negative = true;
      sc.s.remove_prefix(3);
    } else {
      return err(kInvalid);
    }
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (sc.s.size() < 2) return err(kTooShort);
    if (!is_digit(sc.s[0]) || !is_digit(sc.s[1])) return err(kInvalid);
    const int hours = (sc.s[0] - '0') * 10 + (sc.s[1] - '0');
    sc.s.remove_prefix(2);
    // Takes any run of colons and blanks, or none, so "+0900", "+09:00" and "+09 00" read alike.
    while (!sc.s.empty() && (sc.s.front() == ':' || sc.s.front() == ' ' || sc.s.front() == '\t' ||
                             sc.s.front() == '\n' || sc.s.front() == '\r')) {
      sc.s.remove_prefix(1);
    }
    if (sc.s.size() < 2) return err(kTooShort);
    int minutes;
    // The tens digit decides: up to 5 is a valid minute, while 6 to 9 is a number out of range and
    // not an invalid character.
    if (sc.s[0] >= '0' && sc.s[0] <= '5' && is_digit(sc.s[1])) {
      minutes = (sc.s[0] - '0') * 10 + (sc.s[1] - '0');
    } else if (sc.s[0] >= '6' && sc.s[0] <= '9' && is_digit(sc.s[1])) {
      return err(kOutOfRange);
    } else {
      return err(kInvalid);
    }
    sc.s.remove_prefix(2);
    // "+09:00" gives 32400 and "-05:30" gives -19800. It is subtracted below, so 09:00+09:00
    // becomes midnight UTC.
    offset = (hours * 3600 + minutes * 60) * (negative ? -1 : 1);
  }
  sc.trim_ws();
  if (!sc.s.empty()) return err(kTooLong);

  if (year < kMinYear || year > kMaxYear) return err(kOutOfRange);
  // Catches days such as 30 February that the 1..31 test lets through. It runs after the whole
  // text is scanned, so a malformed ending is reported first.
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) {
    return err(kOutOfRange);
  }
  // Two digits allow up to 99 hours; "+23:59" passes and "+24:00" does not.
  if (offset <= -86400 || offset >= 86400) return err(kOutOfRange);
  // A leap second counts as the start of the next second.
  std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                      hour * 3600 + minute * 60 + second - offset;
  // The offset can push a valid date over the edge: 0000-01-01T00:00:00+01:00 lies an hour before
  // year 0 in UTC and is refused.
  if (secs < kMinSeconds || secs > kMaxSeconds) return err(kOutOfRange);
  return Timestamp{secs, static_cast<std::uint32_t>(nanos)};
}

}  // namespace velistra::storage
