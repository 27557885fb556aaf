#pragma once
// A window shell without windows: the shell of the --headless mode. It keeps
// its windows as records, answers every dialog as cancelled, hands each event
// to one observer (the windowless mode's page duties) and runs posted
// main-thread work on its loop. The tests' recording shell (tests/shell)
// builds on it.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/shell.h"

namespace velistra::shell {

class HeadlessShell;

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(HeadlessShell& shell, WindowConfig config);

  std::string label() const override { return config_.label; }
  Status focus() override;
  Status present() override;
  Status close() override;
  Status start_dragging() override;
  Status set_icon(const RgbaImage& icon) override;
  Result<bool> is_maximized() override;
  Status minimize() override;
  Status toggle_maximize() override;
  void* web_view() override { return nullptr; }

  const WindowConfig& config() const { return config_; }

 protected:
  bool closed() const;

 private:
  // Work on a closed window is refused.
  Status open_or_fail() const;

  HeadlessShell& shell_;
  WindowConfig config_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  bool maximized_ = false;
};

class HeadlessShell : public Shell {
 public:
  // The constructing thread is the main thread until `run` is called.
  HeadlessShell();
  ~HeadlessShell() override;

  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  std::vector<std::string> window_labels() override;
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  bool is_main_thread() const override;
  void post(std::function<void()> work) override;
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                        std::string_view default_name) override;
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) override;
  void set_invoke_handler(InvokeHandler handler) override;
  Result<int> run(const std::vector<WindowConfig>& windows, SetupHook setup) override;
  void exit(int code) override;
  state::KeyWindow key_window() override;

  // Hears every event sent to every window, on the sending thread (the
  // windowless mode's page duties). Empty stops it.
  using EventObserver = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;
  void set_event_observer(EventObserver observer);

 protected:
  // The record a new window is kept as.
  virtual std::shared_ptr<HeadlessWindow> make_window(const WindowConfig& config);
  // Makes the calling thread the main thread.
  void become_main_thread();
  // The oldest posted work, taken off the queue; empty when none waits.
  std::function<void()> take_posted();
  // The handler the pages' calls go to.
  InvokeHandler invoke_handler() const;
  std::optional<int> exit_code() const;

 private:
  friend class HeadlessWindow;
  void remove_window(const std::string& label);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread::id main_thread_;
  std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> windows_;
  // Called outside `mutex_`; replaced only while no emit is calling it.
  std::shared_ptr<const EventObserver> observer_;
  std::deque<std::function<void()>> queue_;
  InvokeHandler handler_;
  std::optional<int> exit_code_;
  bool exit_requested_ = false;
};

}  // namespace velistra::shell
