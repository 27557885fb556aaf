#pragma once
// A window shell without windows: the shell of the --headless mode and of the
// tests. It keeps its windows as records, the latest emitted events (a
// bounded tail, so a long headless session does not grow), the dialog
// requests, answers dialogs from a queue (cancel when empty), and runs posted
// main-thread work on its loop or on a loop a test drives.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/shell.h"

namespace velistra::shell {

class HeadlessShell;

class HeadlessWindow final : public Window {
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

  // Test side.
  const WindowConfig& config() const { return config_; }
  int focus_count() const;
  int present_count() const;
  int drag_count() const;
  bool closed() const;
  bool minimized() const;
  std::optional<RgbaImage> icon() const;

 private:
  HeadlessShell& shell_;
  WindowConfig config_;
  mutable std::mutex mutex_;
  int focus_count_ = 0;
  int present_count_ = 0;
  int drag_count_ = 0;
  bool closed_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  std::optional<RgbaImage> icon_;
};

class HeadlessShell final : public Shell {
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

  // Hears every event sent to every window, on the sending thread, after it
  // was kept (the windowless mode's page duties). Empty stops it.
  using EventObserver = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;
  void set_event_observer(EventObserver observer);
  state::KeyWindow key_window() override;

  // ---- test side ----
  // How many of the latest emitted events (and dialog requests) are kept.
  static constexpr std::size_t kEventTail = 4096;
  struct Emitted {
    std::string event;
    nlohmann::ordered_json payload;
    std::optional<std::string> to;  // the one window it went to, none for every window
  };
  std::vector<Emitted> events() const;
  std::vector<nlohmann::ordered_json> payloads(std::string_view event) const;
  void clear_events();
  // Emitting fails while set (the sender should carry on).
  void fail_emits(bool fail);
  // What key_window() answers from now on.
  void set_key_window(state::KeyWindow where);

  // Runs the queued main-thread work on the calling thread, which becomes the
  // main thread; gives how many items ran.
  std::size_t run_pending();

  struct Reply {
    bool ok = false;
    std::string text;  // compact JSON when ok, the error text otherwise
  };
  struct Invoked {
    bool taken = false;               // the handler took the call
    bool answered_on_return = false;  // the reply existed when the handler returned
    std::shared_future<Reply> reply;  // never settles when the call was not taken
  };
  // Hands a page call to the installed handler on the calling thread, as the
  // bridge does on the main thread.
  Invoked invoke(IpcCall call);
  Invoked invoke(std::string command, nlohmann::json args = nlohmann::json::object());

  struct DialogRequest {
    bool save = false;
    FileFilter filter;
    std::string default_name;
  };
  // Answers for the next dialogs, first in first out; an empty queue cancels.
  void queue_dialog_answer(std::optional<std::filesystem::path> answer);
  std::vector<DialogRequest> dialog_requests() const;

  std::shared_ptr<HeadlessWindow> headless_window(std::string_view label);
  std::optional<int> exit_code() const;

 private:
  friend class HeadlessWindow;
  void remove_window(const std::string& label);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread::id main_thread_;
  std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> windows_;
  std::deque<Emitted> events_;
  bool fail_emits_ = false;
  state::KeyWindow key_window_;
  // Called outside `mutex_`; replaced only while no emit is calling it.
  std::shared_ptr<const EventObserver> observer_;
  std::deque<std::function<void()>> queue_;
  InvokeHandler handler_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  std::deque<DialogRequest> dialog_requests_;
  std::optional<int> exit_code_;
  bool exit_requested_ = false;
};

}  // namespace velistra::shell
