/*
 * Pins down how script text becomes numbers, pieces and upper-case keywords, and how a double is
 * written back into a message. The tests share no state: each feeds literal text to one function
 * and compares the result. The number readers take the whole text and return an optional, so a
 * refusal shows as an empty one. The expected doubles are compared exactly, without a tolerance.
 */
#include "script/parser/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velistra::script {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Lexer, RealReaderAcceptsItsGrammar) {
  const std::pair<const char*, double> cases[] = {
      {"0", 0.0},
      {"+5", 5.0},
      {"-5", -5.0},
      {"1.5", 1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"-1.5e+2", -150},
      {"007", 7.0},
      {"inf", kInf},
      {"-INF", -kInf},
      {"Infinity", kInf},
      {"+iNfInItY", kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  // The comparison is by ==, so 0.1 must give the very double the literal gives. Magnitude alone
  // is no reason to refuse: 1e400 becomes infinity and 1e-400 becomes zero.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto v = read_real(text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, expected);
  }
  // NaN is unequal to itself, so these spellings cannot stand in the table above and need isnan.
  for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
    const auto v = read_real(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_TRUE(std::isnan(*v)) << text;
  }
}

TEST(Lexer, RealReaderRefusesEverythingElse) {
  for (const char* text : {"",        "+",
                           "-",       ".",
                           "+.",      "e5",
                           "1e",      "1e+",
                           "1_000",   "1,000",
                           "0x10",    " 1",
                           "1 ",      "--1",
                           "+-1",     "in",
                           "infinit", "infinityy",
                           "nanx",    "1.2.3",
                           "1.5f",    "\xEF\xBC\x91" /* fullwidth 1 */,
                           "1e5.0",   "i nf"}) {
    EXPECT_FALSE(read_real(text).has_value()) << '"' << text << '"';
  }
}

TEST(Lexer, IntegerReadersKeepTheirRanges) {
  EXPECT_EQ(read_u8("255"), 255);
  EXPECT_EQ(read_u8("+7"), 7);
  EXPECT_EQ(read_u8("007"), 7);
  EXPECT_FALSE(read_u8("256"));
  // The unsigned readers refuse a minus sign even before zero, while read_i32 below takes the same
  // text as 0.
  EXPECT_FALSE(read_u8("-0"));
  EXPECT_EQ(read_u32("4294967295"), 4294967295u);
  EXPECT_FALSE(read_u32("4294967296"));
  EXPECT_EQ(read_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(read_u64("18446744073709551616"));
  EXPECT_EQ(read_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(read_i32("+2147483647"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(read_i32("-0"), 0);
  EXPECT_FALSE(read_i32("2147483648"));
  EXPECT_FALSE(read_i32("-2147483649"));
  // The lowest value has no positive twin in 64 bits, so reading the digits as signed and negating
  // them afterwards would fail here.
  EXPECT_EQ(read_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(read_i64("9223372036854775808"));
  for (const char* text : {"", "+", "-", "++1", "+-1", "-+1", "1.0", "1e3", " 1", "1_0", "0x1"}) {
    EXPECT_FALSE(read_u64(text)) << '"' << text << '"';
    EXPECT_FALSE(read_i64(text)) << '"' << text << '"';
  }
  EXPECT_FALSE(read_u64("-1"));
}

TEST(Lexer, RealsInMessages) {
  const std::pair<double, const char*> cases[] = {
      {40000.0, "40000"},
      {32768.5, "32768.5"},
      {1e20, "100000000000000000000"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e-7, "0.0000001"},
      {0.0, "0"},
      {1.2345678901234568e20, "123456789012345680000"},
  };
  // No exponent appears, however large or small the value: 1e-7 is written out as 0.0000001.
  for (const auto& [value, text] : cases) EXPECT_EQ(format_real(value), text);
  EXPECT_EQ(format_real(-0.0), "-0");
  EXPECT_EQ(format_real(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(format_real(1.5e300), "15" + std::string(299, '0'));
}

TEST(Lexer, UnicodeWhiteSpace) {
  // Ideographic space, no-break space, NEL, line separator, VT and FF all count;
  // the zero-width space does not.
  EXPECT_EQ(trim("\xE3\x80\x80 \t\v\f\r\n x y \xC2\xA0\xC2\x85\xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\xE3\x80\x80"), "");

  // The literal is broken before the b because a hex escape swallows every hex digit after it, and
  // b is one.
  const auto toks = tokens(
      "  a\xE3\x80\x80\xE3\x80\x80"
      "b\tc\xE2\x80\x83");
  EXPECT_EQ(toks, (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(tokens("").empty());
  EXPECT_TRUE(tokens(" \xE3\x80\x80 ").empty());

  // At most three pieces: each space separates, so the double space leaves an empty piece, and the
  // last piece keeps its own space. tokens, above, treats a run as one separator.
  EXPECT_EQ(split_pieces("a  b c", 3), (std::vector<std::string_view>{"a", "", "b c"}));
  EXPECT_EQ(split_pieces("a\xE3\x80\x80"
                         "b",
                         3),
            (std::vector<std::string_view>{"a", "b"}));
  // With no separator there is one piece; the count is an upper bound and is not padded.
  EXPECT_EQ(split_pieces("abc", 2), (std::vector<std::string_view>{"abc"}));
}

TEST(Lexer, FullUpperCasing) {
  // One letter may become two, so the result cannot be built by replacing letters in place.
  EXPECT_EQ(upper_case("straße"), "STRASSE");
  EXPECT_EQ(upper_case("\xC4\xB1"), "I");       // dotless i
  EXPECT_EQ(upper_case("\xEF\xAC\x81"), "FI");  // fi ligature
  EXPECT_EQ(upper_case("wait_Image"), "WAIT_IMAGE");
  EXPECT_EQ(upper_case("ｗａｉｔ"), "ＷＡＩＴ");  // fullwidth letters stay fullwidth
}

}  // namespace
}  // namespace velistra::script
