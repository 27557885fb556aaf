#pragma once
// Prompt and message boxes through zenity, started with an argument vector
// (never a shell) and with markup off, so no text can change the command or
// its rendering. Every box is a child process that this object tracks, so
// that shut_down can close what is still open.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velistra::platform::zenity {

class ZenityDialogs final : public Dialogs {
 public:
  // `display_name` empty: the inherited DISPLAY.
  explicit ZenityDialogs(std::string display_name, std::string program = "zenity");
  ~ZenityDialogs() override;
  Result<std::string> prompt(std::string_view message, std::string_view caption,
                             const std::atomic<bool>& stop) override;
  Status message_box(std::string_view text, std::string_view caption) override;
  Status show_message(std::string_view text, std::string_view caption) override;
  void shut_down() override;

 private:
  std::vector<std::string> environment(std::vector<std::string> extra = {}) const;
  // Callbacks for run_capture that keep `open_` up to date.
  std::function<void(pid_t)> track();
  std::function<void(pid_t)> untrack();
  // Reaps the boxes of show_message that have been closed.
  void reap_finished();

  std::string display_;
  std::string program_;
  std::mutex m_;
  bool shut_down_ = false;
  std::set<pid_t> open_;   // children whose output someone waits for
  std::set<pid_t> shown_;  // boxes of show_message
};

// Runs a program with argv and extra environment entries ("NAME=value"),
// standard input closed, standard error discarded; gives its standard output.
// `started` and `ending` (when given) learn the child's id before its output
// is read and before it is reaped. `stop` (when given) turning true ends the
// child within 50 ms; the output is then whatever it wrote.
Result<std::string> run_capture(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                const std::function<void(pid_t)>& started = {},
                                const std::function<void(pid_t)>& ending = {}, const std::atomic<bool>* stop = nullptr);

}  // namespace velistra::platform::zenity
