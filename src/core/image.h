#pragma once
// A screen rectangle or decoded picture as 8-bit RGBA, rows top to bottom:
// the one image type from capture and PNG decoding to the matcher.
#include <cstdint>
#include <vector>

namespace velistra {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace velistra
