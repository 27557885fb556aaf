#pragma once
// Screen capture through GDI: each call takes its own device contexts, so
// captures from several threads never meet.
#include "platform/platform.h"

namespace velistra::platform::win32 {

class Win32Screen final : public Screen {
 public:
  Size primary_size() override;
  Result<RgbaImage> capture(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  Result<std::optional<Rgb>> pixel(std::int32_t x, std::int32_t y) override;
};

}  // namespace velistra::platform::win32
