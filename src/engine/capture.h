#pragma once
// Copying a rectangle of the screen into RGBA bytes.
#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/image.h"
#include "engine/match/template_match.h"
#include "platform/platform.h"

namespace velistra::engine {

// Exactly width x height pixels with every alpha byte 255. (x, y) is neither
// checked nor clipped. A width or height of 0 or less fails with
// "幅・高さは正の値が必要です" before the screen is touched; a capture the
// screen cannot complete is an error, never a black picture.
Result<RgbaImage> capture_region(platform::Screen& screen, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height);
// The whole primary screen.
Result<RgbaImage> capture_primary_screen(platform::Screen& screen);

// find_template of `templ` on capture_primary_screen's picture, with its
// failures, but read from where the screen's pixels lie: no RGBA copy.
Result<std::optional<MatchPoint>> find_template_on_screen(platform::Screen& screen, const RgbaImage& templ,
                                                          double threshold);

}  // namespace velistra::engine
