#pragma once
// Reading the text shown in a rectangle of the screen.
#include <cstdint>
#include <string>

#include "core/error.h"
#include "platform/platform.h"

namespace velistra::engine {

// The recognised text, exactly as the engine gives it (an empty text is a
// result). A width or height of 0 reads the whole primary screen and ignores
// x and y; a negative one fails in the capture before anything is read.
Result<std::string> ocr_region(platform::Screen& screen, platform::Ocr& ocr, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height);

}  // namespace velistra::engine
