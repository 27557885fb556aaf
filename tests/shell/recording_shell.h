#pragma once
// The tests' window shell: the headless shell, and besides it a record of
// what the program did with it — the latest events, the dialog requests, what
// each window was asked — answers for the dialogs from a queue (cancel when
// empty), the page calls a test hands in, and the posted work run on a
// thread the test drives.
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/headless/headless_shell.h"

namespace velistra::shell {

class RecordingWindow final : public HeadlessWindow {
 public:
  using HeadlessWindow::HeadlessWindow;

  Status focus() override;
  Status present() override;
  Status start_dragging() override;
  Status set_icon(const RgbaImage& icon) override;
  Status minimize() override;

  int focus_count() const;
  int present_count() const;
  int drag_count() const;
  using HeadlessWindow::closed;
  bool minimized() const;
  std::optional<RgbaImage> icon() const;

 private:
  mutable std::mutex mutex_;
  int focus_count_ = 0;
  int present_count_ = 0;
  int drag_count_ = 0;
  bool minimized_ = false;
  std::optional<RgbaImage> icon_;
};

class RecordingShell final : public HeadlessShell {
 public:
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter,
                                                        std::string_view default_name) override;
  std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) override;
  state::KeyWindow key_window() override;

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

  std::shared_ptr<RecordingWindow> headless_window(std::string_view label);
  using HeadlessShell::exit_code;

 protected:
  std::shared_ptr<HeadlessWindow> make_window(const WindowConfig& config) override;

 private:
  void keep(Emitted e);
  std::optional<std::filesystem::path> next_answer(DialogRequest request);

  mutable std::mutex mutex_;
  std::deque<Emitted> events_;
  bool fail_emits_ = false;
  state::KeyWindow key_window_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  std::deque<DialogRequest> dialog_requests_;
};

}  // namespace velistra::shell
