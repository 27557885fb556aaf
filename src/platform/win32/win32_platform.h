#pragma once
// The desktop backend on Windows: builds every part.
#include <memory>

#include "platform/platform.h"

namespace velistra::platform::win32 {

std::unique_ptr<PlatformBackend> open_win32_platform();

}  // namespace velistra::platform::win32
