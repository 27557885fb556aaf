#pragma once
// UTF-8 helpers the script commands share: full Unicode lower-casing, lossy
// decoding, counting and cutting by characters (Unicode scalar values) and
// UTF-16 units for typing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace velistra::script {

// Full Unicode lower-casing (root locale); invalid bytes become U+FFFD first.
std::string unicode_lower(std::string_view text);

// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Number of Unicode scalar values of a valid UTF-8 text.
std::size_t utf8_char_count(std::string_view text);
// The first max_chars characters of a valid UTF-8 text.
std::string utf8_truncate_chars(std::string_view text, std::size_t max_chars);

// UTF-16 code units of a valid UTF-8 text (surrogate pairs beyond the BMP).
std::vector<std::uint16_t> utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units);

// Removes Unicode White_Space at both ends.
std::string trim_unicode_space(std::string_view text);

}  // namespace velistra::script
