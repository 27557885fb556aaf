#pragma once
// A screen rectangle or decoded picture as 8-bit RGBA, rows top to bottom:
// the one image type from capture and PNG decoding to the matcher.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velistra {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Pixels where they lie (a capture's buffer), four bytes each: R, G, B, A, or
// B, G, R, X when `bgrx` (an X server's usual layout); rows `stride` bytes apart.
struct PixelView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  bool bgrx = false;
};

}  // namespace velistra
