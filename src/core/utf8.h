#pragma once
// UTF-8 decoding shared by the stores, the script commands and the MCP server.
#include <cstddef>
#include <string>
#include <string_view>

namespace velistra {

// Decodes the scalar value at `i` into `cp`; returns its length, or 0 when the
// bytes there are no well-formed sequence (overlong, surrogate, beyond
// U+10FFFF, truncated).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);
bool is_valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

}  // namespace velistra
