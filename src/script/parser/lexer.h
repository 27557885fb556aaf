#pragma once
// Lexical rules shared by every command reader: Unicode white space, tokens,
// splitting into pieces, keyword upper-casing, the number readers and the
// way reals are written into messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velistra::script {

// The Unicode White_Space property (tab, LF, VT, FF, CR, space, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// White space removed at both ends.
std::string_view trim(std::string_view text);

// The text split at every run of white space, empty pieces dropped.
std::vector<std::string_view> tokens(std::string_view text);

// The text cut at single white-space characters from the left, at most
// max_pieces - 1 times; the last piece keeps the remainder unchanged.
std::vector<std::string_view> split_pieces(std::string_view text, std::size_t max_pieces);

// Full Unicode upper-casing, independent of any locale ("ß" -> "SS").
std::string upper_case(std::string_view text);

// Number readers over one whole text; nothing on an empty text, a lone sign,
// or any character outside the reader's grammar.
std::optional<double> read_real(std::string_view text);  // too large: +-infinity
std::optional<std::uint8_t> read_u8(std::string_view text);
std::optional<std::uint32_t> read_u32(std::string_view text);
std::optional<std::uint64_t> read_u64(std::string_view text);
std::optional<std::int32_t> read_i32(std::string_view text);
std::optional<std::int64_t> read_i64(std::string_view text);

// A real as messages show it: the shortest decimal that reads back, never an
// exponent, no fraction when whole; "inf", "-inf", "NaN".
std::string format_real(double value);

}  // namespace velistra::script
