#pragma once
// PNG in memory: decode any colour type to 8-bit RGBA, encode 8-bit RGBA.
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/image.h"

namespace velistra {

// Pictures larger than this are refused before their pixels are allocated.
inline constexpr std::uint32_t kPngMaxSide = 32768;
inline constexpr std::uint64_t kPngMaxPixels = 16384ull * 16384ull;

// A picture wider than `max_width` or higher than `max_height` (say, the
// screen a template is searched on) is refused from its header alone.
Result<RgbaImage> png_decode_rgba(std::span<const std::uint8_t> bytes, std::uint32_t max_width = kPngMaxSide,
                                  std::uint32_t max_height = kPngMaxSide);
// rgba must hold width * height * 4 bytes.
Result<std::vector<std::uint8_t>> png_encode_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);
inline Result<std::vector<std::uint8_t>> png_encode_rgba(const RgbaImage& image) {
  return png_encode_rgba(image.width, image.height, image.rgba);
}

}  // namespace velistra
