#pragma once
// Full Unicode casing of UTF-8 text.
#include <string>
#include <string_view>

namespace velistra {

// Full lower-casing in the root locale ("İ" -> "i̇", final sigma); invalid
// bytes become U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace velistra
