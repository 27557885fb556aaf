#pragma once
// A screen rectangle or decoded picture as 8-bit RGBA, rows top to bottom.
#include <cstdint>
#include <vector>

namespace velistra::platform {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace velistra::platform
