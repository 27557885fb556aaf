#pragma once
// Message boxes (MessageBoxW) and the text prompt, a dialog built from an
// in-memory template: no other program is started. Every open box is known
// by its thread, so that shut_down can close what is still open.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace velistra::platform::win32 {

class Win32Dialogs final : public Dialogs {
 public:
  ~Win32Dialogs() override;
  Result<std::string> prompt(std::string_view message, std::string_view caption,
                             const std::atomic<bool>& stop) override;
  Status message_box(std::string_view text, std::string_view caption) override;
  Status show_message(std::string_view text, std::string_view caption) override;
  void shut_down() override;

 private:
  friend class OpenBox;
  struct Shown {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void reap_finished_locked();

  std::mutex m_;
  bool shut_down_ = false;
  std::map<unsigned long, int> open_;  // thread id -> boxes open on it
  std::vector<Shown> shown_;           // the threads of show_message
};

}  // namespace velistra::platform::win32
