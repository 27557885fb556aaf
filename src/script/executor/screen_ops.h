#pragma once
// The screen helpers behind FIND_IMAGE, WAIT_IMAGE and OCR.
#include <optional>
#include <string>

#include "script/executor/exec_context.h"

namespace velistra::script {

// Text of a screen rectangle (the whole primary screen when width or height
// is 0): the run's ocr_region when set, else the engine's.
Result<std::string> ocr_screen(ExecContext& ctx, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height);

// No argument: fallback; a numeric variable's name: its value; else the
// argument read as a real; else fallback.
double resolve_threshold_arg(const std::optional<std::string>& argument, const NumberVars& numbers, double fallback);

// The centre of the best match of the named template on the primary screen,
// or (-1, -1) for every kind of failure.
platform::PointI find_image_on_screen(ExecContext& ctx, const std::string& name, double threshold);

}  // namespace velistra::script
