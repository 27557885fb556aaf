#pragma once
// What the program needs of Unicode: full casing of UTF-8 text in the root
// locale and the White_Space property. ICU serves it where the build has ICU;
// elsewhere the tables of unicode_tables.h do.
#include <string>
#include <string_view>

namespace velistra {

// Full lower-casing ("İ" -> "i̇", final sigma); invalid bytes become U+FFFD
// first.
std::string unicode_lower(std::string_view text);
// Full upper-casing, which can grow the text ("ß" -> "SS", "ﬁ" -> "FI");
// invalid bytes become U+FFFD first.
std::string unicode_upper(std::string_view text);
bool unicode_white_space(char32_t c);

}  // namespace velistra
