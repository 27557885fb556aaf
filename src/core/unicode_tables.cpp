#include "core/unicode_tables.h"

#include <cstdint>

#include "core/utf8.h"

namespace velistra::unicode_tables {

namespace {

enum : std::uint8_t { kCased = 1, kIgnorable = 2, kWhiteSpace = 4, kLowerString = 8, kUpperString = 16 };

struct Record {
  // The mapping's distance from the code point, or with k...String set the
  // offset in kStrings of its length byte and UTF-8 bytes.
  std::int32_t lower;
  std::int32_t upper;
  std::uint8_t flags;
};

#include "unicode_table_data.h"

const Record& record(char32_t c) {
  if (c > 0x10FFFF) return kRecords[0];
  const auto mid = kTop[c >> (kLeafShift + kMidShift)];
  const auto leaf = kMids[mid][(c >> kLeafShift) & ((1u << kMidShift) - 1)];
  return kRecords[kLeaves[leaf][c & ((1u << kLeafShift) - 1)]];
}

void append_mapping(std::string& out, char32_t c, bool upper) {
  const Record& r = record(c);
  const std::int32_t value = upper ? r.upper : r.lower;
  if (r.flags & (upper ? kUpperString : kLowerString)) {
    const unsigned char* s = kStrings + value;
    out.append(reinterpret_cast<const char*>(s + 1), s[0]);
  } else {
    append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + value));
  }
}

// Final_Sigma: whether a cased letter stands next to the sigma in one
// direction, past any case-ignorable characters. The text is valid UTF-8.
bool cased_before(std::string_view s, std::size_t end) {
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    decode_utf8(s, start, c);
    const std::uint8_t flags = record(c).flags;
    if (!(flags & kIgnorable)) return flags & kCased;
    end = start;
  }
  return false;
}

bool cased_after(std::string_view s, std::size_t begin) {
  while (begin < s.size()) {
    char32_t c = 0;
    begin += decode_utf8(s, begin, c);
    const std::uint8_t flags = record(c).flags;
    if (!(flags & kIgnorable)) return flags & kCased;
  }
  return false;
}

std::string map(std::string_view text, bool upper) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    char32_t c = 0;
    const std::size_t n = decode_utf8(valid, i, c);
    if (!upper && c == 0x3A3 && cased_before(valid, i) && !cased_after(valid, i + n))
      append_utf8(out, 0x3C2);  // final small sigma
    else
      append_mapping(out, c, upper);
    i += n;
  }
  return out;
}

}  // namespace

std::string lower(std::string_view text) { return map(text, false); }
std::string upper(std::string_view text) { return map(text, true); }
bool white_space(char32_t c) { return record(c).flags & kWhiteSpace; }
std::string_view version() { return kTableVersion; }

}  // namespace velistra::unicode_tables
