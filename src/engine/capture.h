#pragma once
// Copying a rectangle of the screen into RGBA bytes.
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "platform/platform.h"

namespace velistra::engine {

// A captured screen rectangle, also the form in which a decoded template
// reaches the matcher: R, G, B, A per pixel, rows top to bottom, no gaps.
struct CapturedImage {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Exactly width x height pixels with every alpha byte 255. (x, y) is neither
// checked nor clipped. A width or height of 0 or less fails with
// "幅・高さは正の値が必要です" before the screen is touched; a capture the
// screen cannot complete is an error, never a black picture.
Result<CapturedImage> capture_region(platform::Screen& screen, std::int32_t x, std::int32_t y,
                                     std::int32_t width, std::int32_t height);

// The text used when the screen hands back fewer bytes than were asked for.
inline constexpr std::string_view kCaptureReadFailed = platform::kReadPixelsFailed;

}  // namespace velistra::engine
