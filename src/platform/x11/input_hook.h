#pragma once
// The global input hook through the RECORD extension: every device event of
// the server, with absolute root positions; the echo of our own synthesis
// is marked injected.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/x11/echo_ledger.h"

namespace velistra::platform::x11 {

class X11InputHook final : public InputHook {
 public:
  X11InputHook(std::string display_name, std::shared_ptr<EchoLedger> ledger);
  ~X11InputHook() override;
  Status listen(HookCallback callback) override;
  void stop() override;

 private:
  std::string display_name_;
  std::shared_ptr<EchoLedger> ledger_;
  std::mutex m_;
  bool listening_ = false;
  bool stop_requested_ = false;
  int wake_fd_[2] = {-1, -1};  // stop() writes a byte to end the poll
};

}  // namespace velistra::platform::x11
