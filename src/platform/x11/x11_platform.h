#pragma once
// The desktop backend: opens the display and builds every part.
#include <memory>
#include <string>

#include "platform/platform.h"

namespace velistra::platform::x11 {

// `display_name` empty: the DISPLAY variable. Fails when the display cannot
// be opened or a part cannot start.
Result<std::unique_ptr<PlatformBackend>> open_x11_platform(const std::string& display_name = {});

}  // namespace velistra::platform::x11
