/*
 * Keeps windows as labelled records, with nothing drawn, and runs posted work on the thread that
 * calls run. create_window enters a record in windows_, closing the window takes it out, and run
 * loops until an exit is requested or both the queue and windows_ are empty. The shell's mutex_
 * guards this shared state, and a change the loop waits for is followed by a notify on wake_. Each
 * window guards its own closed and maximised flags with a separate mutex.
 */
#include "shell/headless/headless_shell.h"

namespace velistra::shell {

HeadlessWindow::HeadlessWindow(HeadlessShell& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

bool HeadlessWindow::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

Status HeadlessWindow::open_or_fail() const {
  if (closed()) return fail("window closed");
  return {};
}

Status HeadlessWindow::focus() { return open_or_fail(); }

Status HeadlessWindow::present() { return open_or_fail(); }

Status HeadlessWindow::close() {
  {
    std::lock_guard lock(mutex_);
    // A repeated close succeeds without reaching the shell; otherwise it could erase a newer
    // window that has since taken the same label.
    if (closed_) return {};
    closed_ = true;
  }
  // The window's lock is already released, so close never holds both mutexes at once.
  shell_.remove_window(config_.label);
  return {};
}

Result<bool> HeadlessWindow::is_maximized() {
  std::lock_guard lock(mutex_);
  // Reads closed_ directly because closed() would lock the same non-recursive mutex again.
  if (closed_) return fail("window closed");
  return maximized_;
}

Status HeadlessWindow::minimize() { return open_or_fail(); }

Status HeadlessWindow::toggle_maximize() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("window closed");
    maximized_ = !maximized_;
  }
  // Without a screen the window keeps its configured size.
  return shell_.emit_to(config_.label, kWindowResized, {{"width", config_.width}, {"height", config_.height}});
}

Status HeadlessWindow::start_dragging() { return open_or_fail(); }

Status HeadlessWindow::set_icon(const RgbaImage&) { return {}; }

HeadlessShell::HeadlessShell() : main_thread_(std::this_thread::get_id()) {}
HeadlessShell::~HeadlessShell() = default;

std::shared_ptr<Window> HeadlessShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<HeadlessWindow> HeadlessShell::make_window(const WindowConfig& config) {
  return std::make_shared<HeadlessWindow>(*this, config);
}

Result<std::shared_ptr<Window>> HeadlessShell::create_window(const WindowConfig& config) {
  // Built before locking: make_window is virtual, and an override that used the shell would block
  // on mutex_.
  std::shared_ptr<HeadlessWindow> w = make_window(config);
  std::lock_guard lock(mutex_);
  // With a duplicate label the new record is dropped and the existing window stays as it was.
  if (windows_.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
  windows_.emplace(config.label, w);
  wake_.notify_all();
  return w;
}

std::vector<std::string> HeadlessShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The map is ordered, so the labels come out sorted.
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

void HeadlessShell::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
  wake_.notify_all();
}

Status HeadlessShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::shared_ptr<const EventObserver> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  // Called on a copied pointer without the lock, so the observer may itself call the shell.
  if (observer && *observer) (*observer)(event, payload);
  return {};
}

void HeadlessShell::set_event_observer(EventObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = observer ? std::make_shared<const EventObserver>(std::move(observer)) : nullptr;
}

// No window shows a page: an event for one of them has no one to hear it.
Status HeadlessShell::emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) { return {}; }

bool HeadlessShell::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

void HeadlessShell::become_main_thread() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
}

void HeadlessShell::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  wake_.notify_all();
}

std::function<void()> HeadlessShell::take_posted() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return {};
  // Moved out and returned unrun, so the caller can run it without holding mutex_.
  auto work = std::move(queue_.front());
  queue_.pop_front();
  return work;
}

// Nobody is there to answer a dialog: it is cancelled.
std::optional<std::filesystem::path> HeadlessShell::save_file_dialog(const FileFilter&, std::string_view) {
  return std::nullopt;
}

std::optional<std::filesystem::path> HeadlessShell::open_file_dialog(const FileFilter&) { return std::nullopt; }

void HeadlessShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

InvokeHandler HeadlessShell::invoke_handler() const {
  std::lock_guard lock(mutex_);
  return handler_;
}

state::KeyWindow HeadlessShell::key_window() { return {}; }

Result<int> HeadlessShell::run(const std::vector<WindowConfig>& windows, SetupHook setup) {
  {
    std::lock_guard lock(mutex_);
    // From here run_on_main executes inline on this thread, and other threads' calls wait for the
    // loop below.
    main_thread_ = std::this_thread::get_id();
    exit_requested_ = false;
  }
  for (const auto& config : windows) {
    auto created = create_window(config);
    if (!created) return std::unexpected(created.error());
  }
  if (setup) setup();
  for (;;) {
    std::unique_lock lock(mutex_);
    // Every change of these notifies.
    wake_.wait(lock, [&] { return !queue_.empty() || windows_.empty() || exit_requested_; });
    // Exit comes before queued work: after exit(3), run returns 3 and leaves the remaining work in
    // the queue.
    if (exit_requested_) return exit_code_.value_or(0);
    // Work comes before the check for windows: if the last one closes with two items queued, both
    // run before run returns 0.
    if (!queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // Work may post, close windows or call exit, and each of these takes mutex_.
      lock.unlock();
      work();
      continue;
    }
    if (windows_.empty()) return 0;
  }
}

void HeadlessShell::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  exit_requested_ = true;
  wake_.notify_all();
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace velistra::shell
