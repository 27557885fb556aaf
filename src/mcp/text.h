#pragma once
// Small text helpers of the MCP server.
#include <string>
#include <string_view>

namespace velistra::mcp {

bool is_valid_utf8(std::string_view text);
// Trims Unicode White_Space at both ends; the text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);
// Full Unicode upper-casing (ICU), the same whatever the user's locale.
std::string to_upper_unicode(std::string_view text);

}  // namespace velistra::mcp
