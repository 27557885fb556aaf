#include "engine/ocr.h"

#include "engine/capture.h"

namespace velistra::engine {

Result<std::string> ocr_region(platform::Screen& screen, platform::Ocr& ocr, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height) {
  if (width == 0 || height == 0) {
    const platform::Size size = screen.primary_size();
    x = 0;
    y = 0;
    width = size.width;
    height = size.height;
  }
  auto shot = capture_region(screen, x, y, width, height);
  if (!shot) return std::unexpected(std::move(shot.error()));
  // The engine takes the picture in memory; no temporary file is involved.
  return ocr.recognise(*shot);
}

}  // namespace velistra::engine
