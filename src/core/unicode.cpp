/*
 * Does casing and the White_Space test through ICU. Text is repaired, converted to ICU's UTF-16
 * string, cased there and converted back.
 */
#include "core/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace velistra {

namespace {

icu::UnicodeString from_utf8(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

// The root locale keeps the result independent of the user's settings: "I" becomes "i" even on a
// Turkish system.
std::string unicode_lower(std::string_view text) { return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot())); }

std::string unicode_upper(std::string_view text) { return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot())); }

bool unicode_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace velistra
