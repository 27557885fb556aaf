#include <gtest/gtest.h>

#include "core/unicode.h"
#include "core/utf8.h"

namespace velistra {
namespace {

TEST(Utf8, TheOneDecoderRefusesWhatIsNotWellFormed) {
  struct Case {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},
      {"\xE3\x81\x82", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC0\xAF", 0},          // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xE3\x81", 0},          // truncated
      {"\x80", 0},              // lone continuation byte
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(decode_utf8(c.bytes, 0, cp), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, LossyCountsCutsAndUtf16) {
  EXPECT_EQ(utf8_lossy("a\xE3\x81"
                       "b\xFF"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(count_code_points("aé😀"), 3u);
  EXPECT_EQ(truncate_code_points("aé😀z", 3), "aé😀");
  EXPECT_EQ(utf8_to_utf16("a😀").size(), 3u);
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16("aé😀")), "aé😀");
  // Two units hold "a" and half of the pair: the half becomes U+FFFD.
  EXPECT_EQ(truncate_utf16_units("a😀", 2), "a\xEF\xBF\xBD");
  EXPECT_EQ(truncate_utf16_units("a😀", 3), "a😀");
}

TEST(Unicode, FullCasing) {
  struct Case {
    std::string_view text, lower, upper;
  } cases[] = {
      {"ÀÉÎ NotePad", "àéî notepad", "ÀÉÎ NOTEPAD"},
      {"straße", "straße", "STRASSE"},
      {"İ", "i\xCC\x87", "İ"},             // dotted capital I keeps its dot
      {"ŉǰ", "ŉǰ", "\xCA\xBCNJ\xCC\x8C"},  // one letter grows to two
      {"ﬃ", "ﬃ", "FFI"},
      {"ΟΔΟΣ", "οδο\xCF\x82", "ΟΔΟΣ"},                   // final sigma
      {"ΑΣ\xCC\x81 Α", "ας\xCC\x81 α", "ΑΣ\xCC\x81 Α"},  // a combining mark after it is ignored
      {"ΣΑ Σ ΑΣΑ", "σα σ ασα", "ΣΑ Σ ΑΣΑ"},              // not at a word's end
      {"A\xFF\xE3\x81", "a\xEF\xBF\xBD\xEF\xBF\xBD", "A\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(unicode_upper(c.text), c.upper) << c.text;
  }
}

TEST(Unicode, WhiteSpace) {
  for (char32_t c : {U'\t', U' ', U'\u0085', U'\u00A0', U'\u2028', U'\u3000'})
    EXPECT_TRUE(unicode_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'x', U'\u001F', U'\u180E', U'\u200B', U'\uFEFF'})
    EXPECT_FALSE(unicode_white_space(c)) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace velistra
