#pragma once
// What a PNG's header promises, read before any pixel is decoded: both
// codecs refuse from it a picture too large for the caller or one whose
// compressed data could not hold the rows it declares.
#include <cstdint>
#include <cstring>
#include <span>

namespace velistra::png_header {

inline constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Deflate gives at most about 1032 bytes for one compressed byte.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;
inline constexpr std::uint64_t kDeflateSlack = 1024;

inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline bool has_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

// The bytes of all IDAT chunks, walking the chunk list as far as it is whole.
inline std::uint64_t idat_bytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t total = 0;
  std::size_t at = sizeof kSignature;
  while (bytes.size() - at >= 12) {
    const std::uint64_t length = be32(bytes.data() + at);
    const std::uint8_t* type = bytes.data() + at + 4;
    if (length > bytes.size() - at - 12) break;
    if (std::memcmp(type, "IDAT", 4) == 0) total += length;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return total;
}

// What the decompressed image data must hold: per row a filter byte and the
// packed samples, per Adam7 pass for interlaced pictures.
inline std::uint64_t filtered_size(std::uint32_t width, std::uint32_t height, std::uint8_t color_type,
                                   std::uint8_t bit_depth, bool interlaced) {
  std::uint64_t channels = 1;
  switch (color_type) {
    case 2: channels = 3; break;  // truecolour
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // truecolour and alpha
    default: break;
  }
  const std::uint64_t bits = channels * bit_depth;
  auto rows = [&](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
    if (w == 0 || h == 0) return 0;
    return h * (1 + (w * bits + 7) / 8);
  };
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  if (!interlaced) return rows(w, h);
  // Adam7: start column, start row, column step, row step of each pass.
  constexpr std::uint64_t pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& p : pass) {
    const std::uint64_t pw = w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0;
    const std::uint64_t ph = h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0;
    total += rows(pw, ph);
  }
  return total;
}

// True when the compressed data cannot inflate to the rows the header declares.
inline bool data_too_short(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                           std::uint8_t color_type, std::uint8_t bit_depth, bool interlaced) {
  return filtered_size(width, height, color_type, bit_depth, interlaced) >
         kMaxDeflateRatio * idat_bytes(bytes) + kDeflateSlack;
}

}  // namespace velistra::png_header
