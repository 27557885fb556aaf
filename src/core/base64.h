#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, one line). The decoder is
// strict: canonical padding only, no blanks, zero unused low bits.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velistra {

std::string base64_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velistra
