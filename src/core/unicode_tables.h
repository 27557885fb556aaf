#pragma once
// Full casing and White_Space from tables generated at build time from the
// Unicode data files (unicode_tables.py), for builds without ICU; the same
// meaning as unicode.h.
#include <string>
#include <string_view>

namespace velistra::unicode_tables {

std::string lower(std::string_view text);
std::string upper(std::string_view text);
bool white_space(char32_t c);
// The Unicode version of the data, "15.0.0".
std::string_view version();

}  // namespace velistra::unicode_tables
