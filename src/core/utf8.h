#pragma once
// UTF-8 text: the one decoder, counting and cutting by characters (Unicode
// scalar values) or UTF-16 units, and UTF-16 conversion for typing and for
// titles measured in Windows-style buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velistra {

// Decodes the scalar value at `i` into `cp`; returns its length, or 0 when the
// bytes there are no well-formed sequence (overlong, surrogate, beyond
// U+10FFFF, truncated).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);
bool is_valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

// Invalid sequences become U+FFFD (one per broken sequence).
std::string utf8_lossy(std::string_view bytes);

// A text shown on one line among others (a name in a list): control
// characters (C0, DEL, C1), the line and paragraph separators and the
// bidirectional controls are written as escapes ("\n", "\r", "\t", "\0",
// "\u{1b}", "\u{202e}"), so that no name forges or reorders a line.
// Invalid bytes become U+FFFD.
std::string one_line(std::string_view text);

// Characters of a valid UTF-8 text (its bytes that start a sequence).
std::size_t count_code_points(std::string_view utf8);
// The first `max_chars` characters of a valid UTF-8 text.
std::string truncate_code_points(std::string_view text, std::size_t max_chars);

// UTF-16 code units (surrogate pairs beyond the BMP); each invalid byte
// becomes one U+FFFD.
std::vector<std::uint16_t> utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units);
// As much of the text as `units` UTF-16 units hold; a pair cut in half
// leaves U+FFFD.
std::string truncate_utf16_units(std::string_view text, std::size_t units);

}  // namespace velistra
