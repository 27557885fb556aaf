/*
 * Answers the casing and White_Space calls by forwarding them to the built-in tables, so no ICU is
 * needed.
 */
#include "core/unicode.h"
#include "core/unicode_tables.h"

namespace velistra {

std::string unicode_lower(std::string_view text) { return unicode_tables::lower(text); }
std::string unicode_upper(std::string_view text) { return unicode_tables::upper(text); }
bool unicode_white_space(char32_t c) { return unicode_tables::white_space(c); }

}  // namespace velistra
