/*
 * Reads pixels from a `Screen` and turns incomplete reads into errors. `capture_region` returns an
 * owned picture, and the primary-screen capture is that call with the screen's full size. The
 * template search instead runs inside the `capture_view` callback, on the pixels in place, and
 * passes its outcome out through captured locals.
 */
#include "engine/capture.h"

#include <string>

namespace velistra::engine {

Result<RgbaImage> capture_region(platform::Screen& screen, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height) {
  if (width <= 0 || height <= 0) return fail(std::string(platform::kSizeNotPositive));
  auto shot = screen.capture(x, y, width, height);
  if (!shot) return std::unexpected(std::move(shot.error()));
  // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which 32 bits cannot hold.
  const std::uint64_t want = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  // A short or resized read must not pass as a picture of the rectangle.
  if (shot->width != static_cast<std::uint32_t>(width) || shot->height != static_cast<std::uint32_t>(height) ||
      shot->rgba.size() != want)
    return fail(std::string(platform::kReadPixelsFailed));
  // Alpha is the fourth byte of each pixel, hence the start at 3.
  for (std::size_t i = 3; i < shot->rgba.size(); i += 4) shot->rgba[i] = 255;
  return shot;
}

Result<RgbaImage> capture_primary_screen(platform::Screen& screen) {
  const platform::Size size = screen.primary_size();
  return capture_region(screen, 0, 0, size.width, size.height);
}

Result<std::optional<MatchPoint>> find_template_on_screen(platform::Screen& screen, const RgbaImage& templ,
                                                          double threshold) {
  const platform::Size size = screen.primary_size();
  if (size.width <= 0 || size.height <= 0) return fail(std::string(platform::kSizeNotPositive));
  std::optional<MatchPoint> found;
  // Stays false if the callback never runs, so that case also ends as a read failure.
  bool whole = false;
  auto status = screen.capture_view(0, 0, size.width, size.height, [&](const platform::Screen::PixelView& v) {
    // As in capture_region: a short or resized read is no picture of the screen.
    whole = v.width == static_cast<std::uint32_t>(size.width) && v.height == static_cast<std::uint32_t>(size.height) &&
            v.data != nullptr && v.stride >= std::size_t{v.width} * 4;
    if (whole) found = find_template(v, templ, threshold);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  if (!whole) return fail(std::string(platform::kReadPixelsFailed));
  // An empty result here comes from the search itself; failed captures have already returned an
  // error.
  return found;
}

}  // namespace velistra::engine
