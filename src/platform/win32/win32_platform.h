#pragma once
// The desktop backend on Windows: builds every part.
#include <memory>

#include "platform/platform.h"

namespace velistra::platform::win32 {

// The failure of every text recognition on this backend.
inline constexpr std::string_view kOcrUnavailable = "この環境では文字認識を利用できません";

std::unique_ptr<PlatformBackend> open_win32_platform();

}  // namespace velistra::platform::win32
