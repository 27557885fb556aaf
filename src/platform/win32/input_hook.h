#pragma once
// The global input hook: low-level keyboard and mouse hooks on the
// listening thread, which runs a message loop until stop(). Input whose
// injected flag is set and which carries our signature is marked injected;
// other programs' synthesised input and the user's are not.
#include <mutex>

#include "platform/platform.h"

namespace velistra::platform::win32 {

class Win32InputHook final : public InputHook {
 public:
  Status listen(HookCallback callback) override;
  void stop() override;

 private:
  std::mutex m_;
  bool listening_ = false;
  bool stop_requested_ = false;
  unsigned long thread_id_ = 0;  // the listening thread, once its queue exists
};

}  // namespace velistra::platform::win32
