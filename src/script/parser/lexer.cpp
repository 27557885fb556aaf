/*
 * Cuts script text into words and converts between text and numbers for the command readers.
 * Trimming, tokenizing and splitting all step through UTF-8 by whole characters and return views
 * into the caller's text, which must therefore outlive them. The integer readers share two
 * templates that check the range before they compute, and the real reader checks its grammar
 * before calling the C library. Results do not depend on the process locale.
 */
#include "script/parser/lexer.h"

#include <locale.h>

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/unicode.h"
#include "core/utf8.h"

namespace velistra::script {

namespace {

// One code point of UTF-8 text at `pos`, with its length in bytes. A byte that
// starts no valid sequence counts as one character that is not white space.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

// A length of 0 from decode_utf8 means no valid sequence. Returning length 1 keeps the scanning
// loops moving; a 0 here would make them spin on a bad byte.
Decoded decode_at(std::string_view s, std::size_t pos) {
  char32_t cp;
  const std::size_t len = decode_utf8(s, pos, cp);
  return len == 0 ? Decoded{0xFFFD, 1} : Decoded{cp, len};
}

// Byte length of the white-space character at pos, or 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  const auto d = decode_at(s, pos);
  return is_white_space(d.cp) ? d.len : 0;
}

// Length of a white-space character that ends at `end` (exclusive), or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // A UTF-8 sequence is at most 4 bytes; find its start by skipping
  // continuation bytes.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  // The start was found by walking back over at most three continuation bytes, which needs end to
  // be at least 1. Decoding forward from there checks the guess.
  const auto d = decode_at(s, start);
  // The character must end exactly at end. For a space followed by a stray 0x80 byte the walk
  // reaches the space, whose length 1 stops short of the end, so the stray byte is not trimmed
  // away.
  if (start + d.len != end) return 0;
  return is_white_space(d.cp) ? d.len : 0;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Only the first text is folded, so the second must already be upper-case.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != b[i]) return false;
  }
  return true;
}

// Digits with an optional "." and fraction (at least one digit in all), then
// an optional exponent with optional sign and at least one digit.
bool is_decimal_real(std::string_view t) {
  // The digits before and after the point are counted together, so "5." and ".5" pass and "."
  // fails. A sign is not accepted here; read_real strips it first.
  std::size_t i = 0, digits = 0;
  while (i < t.size() && is_ascii_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_ascii_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_ascii_digit(t[i])) ++i, ++exp_digits;
    // An exponent mark needs digits, so "1e" and "1e+" are rejected.
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

// strtod in the "C" locale whatever the process locale.
double strtod_c(const char* text) {
#ifdef _WIN32
  static const _locale_t loc = _create_locale(LC_ALL, "C");
  return _strtod_l(text, nullptr, loc);
#else
  // The locale object is created once and kept for the life of the process. Under a process locale
  // with a decimal comma, plain strtod would stop at the point and read "1.5" as 1.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, nullptr, loc);
#endif
}

// Accepts one leading plus sign and any number of leading zeros. Each character must be an ASCII
// digit, so a minus sign fails even in "-0".
template <class T>
std::optional<T> read_unsigned(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  T value = 0;
  for (char c : t) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // Tests for overflow before multiplying. For 8 bits and 25 read so far, a next digit 5 gives
    // (255 - 5) / 10 = 25 and passes, while 6 gives 24 and is refused.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

// Reads the magnitude as unsigned and applies the sign last, because the most negative value has
// no positive counterpart in the signed type.
template <class T>
std::optional<T> read_signed(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  using U = std::make_unsigned_t<T>;
  const auto magnitude = read_unsigned<U>(t);
  // read_unsigned would itself accept a plus sign after the one removed above, hence the extra
  // test; a second minus already fails there as a non-digit.
  if (!magnitude || (!t.empty() && t.front() == '+')) return std::nullopt;  // no "+-5" or "-+5"
  // The negative side reaches one further: for 32 bits the limit is 2147483648 with a minus sign
  // and 2147483647 without.
  const U limit =
      negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : static_cast<U>(std::numeric_limits<T>::max());
  if (*magnitude > limit) return std::nullopt;
  // Subtracting in the unsigned type wraps instead of overflowing, so the minimum value comes out
  // right too.
  if (negative) return static_cast<T>(U{0} - *magnitude);
  return static_cast<T>(*magnitude);
}

}  // namespace

bool is_white_space(char32_t c) {
  // ASCII is decided here without the Unicode lookup; 0x09 to 0x0D are tab, LF, VT, FF and CR.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return unicode_white_space(c);
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps white_space_before from being called with end 0, and makes a blank
  // text come out as an empty view.
  while (end > begin) {
    const std::size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = 0;
  while (pos < text.size()) {
    const std::size_t n = white_space_at(text, pos);
    if (n == 0) {
      // Steps over the whole character, so that its continuation bytes are not examined as
      // characters of their own.
      pos += decode_at(text, pos).len;
      continue;
    }
    // At the second of two spaces pos equals start, so no empty token is added.
    if (pos > start) out.push_back(text.substr(start, pos - start));
    pos += n;
    start = pos;
  }
  // The last token has no white space after it to trigger the push in the loop.
  if (pos > start) out.push_back(text.substr(start, pos - start));
  return out;
}

std::vector<std::string_view> split_pieces(std::string_view text, std::size_t max_pieces) {
  std::vector<std::string_view> out;
  if (max_pieces == 0) return out;
  std::size_t pos = 0, start = 0;
  // Stops cutting one piece short of the maximum, to leave room for the remainder. With three
  // pieces "a b c d" gives "a", "b" and "c d".
  while (pos < text.size() && out.size() + 1 < max_pieces) {
    const std::size_t n = white_space_at(text, pos);
    if (n == 0) {
      pos += decode_at(text, pos).len;
      continue;
    }
    // Pushed even when empty, unlike in tokens: "a  b" cut into three gives "a", "" and "b".
    out.push_back(text.substr(start, pos - start));
    pos += n;
    start = pos;
  }
  // Runs even for an empty text, so with a non-zero maximum the result has at least one piece and
  // callers may read the first.
  out.push_back(text.substr(start));
  return out;
}

std::string upper_case(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Plain ASCII, the usual case for keywords, is folded byte by byte, and other text goes to the
  // full Unicode mapping, which can change the length.
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return unicode_upper(text);
}

std::optional<double> read_real(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  // The special words are handled before the grammar check, which would reject them. They are
  // accepted in any letter case and with a sign.
  if (iequals_ascii(body, "INF") || iequals_ascii(body, "INFINITY"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals_ascii(body, "NAN"))
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_real(body)) return std::nullopt;
  // Only the validated grammar reaches strtod, in the "C" locale whatever
  // the process locale; it rounds to nearest and gives HUGE_VAL on overflow.
  const std::string copy(text);
  // A view need not end in a null byte, so strtod gets a copy. It is made from the full text, not
  // the body, so that the sign is still there.
  return strtod_c(copy.c_str());
}

std::optional<std::uint8_t> read_u8(std::string_view text) { return read_unsigned<std::uint8_t>(text); }
std::optional<std::uint32_t> read_u32(std::string_view text) { return read_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> read_u64(std::string_view text) { return read_unsigned<std::uint64_t>(text); }
std::optional<std::int32_t> read_i32(std::string_view text) { return read_signed<std::int32_t>(text); }
std::optional<std::int64_t> read_i64(std::string_view text) { return read_signed<std::int64_t>(text); }

std::string format_real(double value) {
  // These have no exponent in their to_chars form, so they must leave before the search for 'e'
  // below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits, then written out without an exponent:
  // 1.2345678901234568e20 becomes 123456789012345680000, not the exact
  // binary value's digits.
  std::array<char, 64> buf{};
  // The shortest scientific form of a double takes well under 64 characters, so the buffer
  // suffices.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so a plus is skipped first.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // 1.25e+01 has the digits "125" and point = 2, giving "12.5". 5e-02 has point = -1, giving "0."
  // plus one zero plus "5". 1.5e+02 has point = 3 with two digits, so one zero is added: "150".
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace velistra::script
