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
      {"a", 1},           {"\xC3\xA9", 2},      {"\xE3\x81\x82", 3}, {"\xF0\x9F\x98\x80", 4},
      {"\xC0\xAF", 0},    // overlong
      {"\xED\xA0\x80", 0},  // surrogate
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xE3\x81", 0},    // truncated
      {"\x80", 0},        // lone continuation byte
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(decode_utf8(c.bytes, 0, cp), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, LossyCountsCutsAndUtf16) {
  EXPECT_EQ(utf8_lossy("a\xE3\x81" "b\xFF"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(count_code_points("aé😀"), 3u);
  EXPECT_EQ(truncate_code_points("aé😀z", 3), "aé😀");
  EXPECT_EQ(utf8_to_utf16("a😀").size(), 3u);
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16("aé😀")), "aé😀");
  // Two units hold "a" and half of the pair: the half becomes U+FFFD.
  EXPECT_EQ(truncate_utf16_units("a😀", 2), "a\xEF\xBF\xBD");
  EXPECT_EQ(truncate_utf16_units("a😀", 3), "a😀");
}

TEST(Unicode, LowerIsFull) {
  EXPECT_EQ(unicode_lower("ÀÉÎ NotePad"), "àéî notepad");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");  // dotted capital I keeps its dot
  EXPECT_EQ(unicode_lower("ΟΔΟΣ"), "οδο\xCF\x82");  // final sigma
  EXPECT_EQ(unicode_lower("A\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velistra
