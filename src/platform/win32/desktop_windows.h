#pragma once
// Top-level windows: EnumWindows (front to back), the foreground window,
// ShowWindow, SetForegroundWindow and WM_CLOSE.
#include "platform/platform.h"

namespace velistra::platform::win32 {

class Win32Windows final : public Windows {
 public:
  std::vector<WindowInfo> list() override;
  std::optional<std::string> foreground_title() override;
  // The visible frame as the desktop composition draws it; where it answers
  // nothing (no composition, Wine), the window rectangle.
  std::optional<PointI> foreground_origin() override;
  Status show(WindowId id, ShowCommand command) override;
  Status bring_to_front(WindowId id) override;
  Status request_close(WindowId id) override;
};

}  // namespace velistra::platform::win32
