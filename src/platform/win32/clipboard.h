#pragma once
// The clipboard's Unicode text. Another program may hold the clipboard open
// for a moment; opening it is tried again for a short while.
#include "platform/platform.h"

namespace velistra::platform::win32 {

class Win32Clipboard final : public Clipboard {
 public:
  Result<std::string> get_text() override;
  Status set_text(std::string_view utf8) override;
};

}  // namespace velistra::platform::win32
