/*
 * Converts text between UTF-8 and UTF-16 and lower-cases, repairs, counts, cuts and trims it. The
 * repair and the conversions do not fail on broken input but put U+FFFD in its place. Counting and
 * cutting decode nothing: they take each byte that is not a continuation byte as one character, so
 * their results are exact only for valid UTF-8.
 */
#include "script/executor/text_util.h"

#include "core/utf8.h"
#include "script/parser/lexer.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace velistra::script {

std::string unicode_lower(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // The root locale keeps the result the same on every machine; under Turkish rules "I" would
  // become a dotless "ı" and comparisons would differ.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = decode_utf8(bytes, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // The bytes E3 81 41 give one U+FFFD and then "A": E3 fails, 81 is skipped as its
      // continuation, and 41 starts a new character.
      ++i;
      // Skip the continuation bytes of the broken sequence as one replacement.
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80 &&
             decode_utf8(bytes, i, cp) == 0)
        ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string utf8_truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts where the next character starts, never inside one: "aあb" with a limit of 2 gives the
      // 4 bytes of "aあ".
      if (chars == max_chars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::vector<std::uint16_t> utf8_to_utf16(std::string_view text) {
  std::vector<std::uint16_t> units;
  units.reserve(text.size());
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = decode_utf8(text, i, cp);
    // Advances a single byte per failure, so E3 81 gives two U+FFFD here but one in utf8_lossy.
    if (n == 0) cp = 0xFFFD, n = 1;
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two tens: U+1F600 leaves 0xF600, which becomes D83D
      // and DE00.
      const char32_t v = cp - 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
    i += n;
  }
  return units;
}

std::string utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // The bounds test lets a high surrogate at the very end fall to the next branch, where any
    // surrogate without its partner becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra step skips the
      // low half already used.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    append_utf8(out, u);
  }
  return out;
}

std::string trim_unicode_space(std::string_view text) { return std::string(trim(text)); }

}  // namespace velistra::script
