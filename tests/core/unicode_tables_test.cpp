// The casing tables of the builds without ICU, held against ICU (what
// unicode.h is on Linux) over every code point.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include <functional>
#include <vector>

#include "core/unicode.h"
#include "core/unicode_tables.h"
#include "core/utf8.h"

namespace velistra {
namespace {

using Mapping = std::function<std::string(std::string_view)>;

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char b : s) out += fmt::format("{:02X} ", b);
  return out;
}

// Maps many small texts at once, joined by spaces (neither cased nor
// case-ignorable, so no text's final sigma sees its neighbours), and names
// the texts the two mappings disagree on. `text(i)` is the i-th of `count`.
std::vector<std::string> disagreements(std::size_t count, const std::function<std::string(std::size_t)>& text,
                                       const Mapping& table, const Mapping& icu) {
  std::vector<std::string> out;
  constexpr std::size_t kBatch = 4096;
  std::string joined;
  for (std::size_t begin = 0; begin < count && out.size() < 20; begin += kBatch) {
    const std::size_t end = std::min(count, begin + kBatch);
    joined.clear();
    for (std::size_t i = begin; i < end; ++i) joined += text(i) + ' ';
    if (table(joined) == icu(joined)) continue;
    const std::size_t before = out.size();
    for (std::size_t i = begin; i < end && out.size() < 20; ++i) {
      const std::string t = text(i);
      if (table(t) != icu(t)) out.push_back(fmt::format("{}-> tables {}, ICU {}", hex(t), hex(table(t)), hex(icu(t))));
    }
    if (out.size() == before) out.push_back(fmt::format("texts {} to {} only when joined", begin, end));
  }
  return out;
}

std::vector<std::string> disagreements(const std::vector<std::string>& texts, const Mapping& table,
                                       const Mapping& icu) {
  return disagreements(
      texts.size(), [&](std::size_t i) { return texts[i]; }, table, icu);
}

// `pattern` with its "%" replaced by each scalar value in turn.
std::vector<std::string> disagreements(std::string_view pattern, const Mapping& table, const Mapping& icu) {
  const std::size_t at = pattern.find('%');
  constexpr std::size_t kSurrogates = 0x800;
  return disagreements(
      0x110000 - kSurrogates,
      [&](std::size_t i) {
        const auto c = static_cast<char32_t>(i < 0xD800 ? i : i + kSurrogates);
        std::string t(pattern.substr(0, at));
        append_utf8(t, c);
        return t.append(pattern.substr(at + 1));
      },
      table, icu);
}

TEST(UnicodeTables, AreOfIcusUnicodeVersion) {
  EXPECT_TRUE(unicode_tables::version().starts_with(U_UNICODE_VERSION "."))
      << "tables " << unicode_tables::version() << ", ICU " << U_UNICODE_VERSION;
}

TEST(UnicodeTables, CaseEveryCodePointAsIcuDoes) {
  EXPECT_EQ(disagreements("%", unicode_tables::lower, unicode_lower), std::vector<std::string>{});
  EXPECT_EQ(disagreements("%", unicode_tables::upper, unicode_upper), std::vector<std::string>{});
}

TEST(UnicodeTables, WhiteSpaceOfEveryCodePointAsIcu) {
  std::vector<unsigned> differ;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (unicode_tables::white_space(c) != unicode_white_space(c)) differ.push_back(static_cast<unsigned>(c));
  EXPECT_EQ(differ, std::vector<unsigned>{});
}

// Each code point before and after a sigma, alone and beside a cased letter:
// these four tell whether it counts as cased, case-ignorable or neither on
// either side.
TEST(UnicodeTables, FinalSigmaBesideEveryCodePointAsIcu) {
  for (const char* pattern : {"%Σ", "Α%Σ", "ΑΣ%", "ΑΣ%Α"})
    EXPECT_EQ(disagreements(pattern, unicode_tables::lower, unicode_lower), std::vector<std::string>{}) << pattern;
}

TEST(UnicodeTables, InvalidBytesAndSigmaRunsAsIcu) {
  const std::vector<std::string> texts = {
      "\xFF",
      "A\xE3\x81",
      "\xC0\xAF",
      "\xED\xA0\x80Σ",
      "ΑΣ\xFF",
      "Α\xFFΣ",
      "Α\xCC\x81Σ",
      "\xF4\x90\x80\x80ς",
      "ΣΣΣ",
      "ΑΣΣ",
      "Α'Σ'",
      "Α.Σ.Α",
      "ΑΣ\xF3\xA0\x80\x81",
      "\xF0\x9F\x84\xB0Σ",
      "ß\xE2\x80\x8D",
      "",
  };
  EXPECT_EQ(disagreements(texts, unicode_tables::lower, unicode_lower), std::vector<std::string>{});
  EXPECT_EQ(disagreements(texts, unicode_tables::upper, unicode_upper), std::vector<std::string>{});
}

}  // namespace
}  // namespace velistra
