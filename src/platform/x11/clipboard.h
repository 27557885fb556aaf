#pragma once
// The clipboard: a thread that lives as long as the backend owns a hidden
// window on its own connection, serves our text to other programs (large
// texts in INCR chunks) and fetches theirs.
#include <memory>

#include "platform/platform.h"
#include "platform/x11/x11_common.h"

namespace velistra::platform::x11 {

class X11Clipboard final : public Clipboard {
 public:
  static Result<std::unique_ptr<X11Clipboard>> start(DisplayPtr display);
  ~X11Clipboard() override;
  Result<std::string> get_text() override;
  Status set_text(std::string_view utf8) override;

  struct Impl;

 private:
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velistra::platform::x11
