#include "shell/headless/headless_shell.h"

#include <atomic>
#include <chrono>

namespace velistra::shell {

HeadlessWindow::HeadlessWindow(HeadlessShell& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

Status HeadlessWindow::focus() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail("window closed");
  ++focus_count_;
  return {};
}

Status HeadlessWindow::present() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail("window closed");
  minimized_ = false;
  ++present_count_;
  return {};
}

Status HeadlessWindow::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return {};
    closed_ = true;
  }
  shell_.remove_window(config_.label);
  return {};
}

Result<bool> HeadlessWindow::is_maximized() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail("window closed");
  return maximized_;
}

Status HeadlessWindow::minimize() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail("window closed");
  minimized_ = true;
  return {};
}

Status HeadlessWindow::toggle_maximize() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return fail("window closed");
    maximized_ = !maximized_;
  }
  // Without a screen the window keeps its configured size.
  return shell_.emit_to(config_.label, kWindowResized, {{"width", config_.width}, {"height", config_.height}});
}

bool HeadlessWindow::minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

Status HeadlessWindow::start_dragging() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail("window closed");
  ++drag_count_;
  return {};
}

Status HeadlessWindow::set_icon(const RgbaImage& icon) {
  std::lock_guard lock(mutex_);
  icon_ = icon;
  return {};
}

int HeadlessWindow::focus_count() const {
  std::lock_guard lock(mutex_);
  return focus_count_;
}

int HeadlessWindow::present_count() const {
  std::lock_guard lock(mutex_);
  return present_count_;
}
int HeadlessWindow::drag_count() const {
  std::lock_guard lock(mutex_);
  return drag_count_;
}
bool HeadlessWindow::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}
std::optional<RgbaImage> HeadlessWindow::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

HeadlessShell::HeadlessShell() : main_thread_(std::this_thread::get_id()) {}
HeadlessShell::~HeadlessShell() = default;

std::shared_ptr<Window> HeadlessShell::window(std::string_view label) { return headless_window(label); }

std::shared_ptr<HeadlessWindow> HeadlessShell::headless_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> HeadlessShell::create_window(const WindowConfig& config) {
  std::lock_guard lock(mutex_);
  if (windows_.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
  auto w = std::make_shared<HeadlessWindow>(*this, config);
  windows_.emplace(config.label, w);
  wake_.notify_all();
  return w;
}

std::vector<std::string> HeadlessShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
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
    if (fail_emits_) return fail("emit failed");
    events_.push_back({std::string(event), payload, std::nullopt});
    if (events_.size() > kEventTail) events_.pop_front();
    wake_.notify_all();
    observer = observer_;
  }
  if (observer && *observer) (*observer)(event, payload);
  return {};
}

void HeadlessShell::set_event_observer(EventObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = observer ? std::make_shared<const EventObserver>(std::move(observer)) : nullptr;
}

Status HeadlessShell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  if (fail_emits_) return fail("emit failed");
  events_.push_back({std::string(event), payload, std::string(label)});
  if (events_.size() > kEventTail) events_.pop_front();
  wake_.notify_all();
  return {};
}

bool HeadlessShell::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

void HeadlessShell::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  wake_.notify_all();
}

std::optional<std::filesystem::path> HeadlessShell::save_file_dialog(const FileFilter& filter,
                                                                     std::string_view default_name) {
  std::lock_guard lock(mutex_);
  dialog_requests_.push_back({true, filter, std::string(default_name)});
  if (dialog_requests_.size() > kEventTail) dialog_requests_.pop_front();
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> HeadlessShell::open_file_dialog(const FileFilter& filter) {
  std::lock_guard lock(mutex_);
  dialog_requests_.push_back({false, filter, {}});
  if (dialog_requests_.size() > kEventTail) dialog_requests_.pop_front();
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

void HeadlessShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Result<int> HeadlessShell::run(const std::vector<WindowConfig>& windows, SetupHook setup) {
  {
    std::lock_guard lock(mutex_);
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
    if (exit_requested_) return exit_code_.value_or(0);
    if (!queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.pop_front();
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

std::vector<HeadlessShell::Emitted> HeadlessShell::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

std::vector<nlohmann::ordered_json> HeadlessShell::payloads(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e.payload);
  return out;
}

void HeadlessShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void HeadlessShell::fail_emits(bool fail) {
  std::lock_guard lock(mutex_);
  fail_emits_ = fail;
}

state::KeyWindow HeadlessShell::key_window() {
  std::lock_guard lock(mutex_);
  return key_window_;
}

void HeadlessShell::set_key_window(state::KeyWindow where) {
  std::lock_guard lock(mutex_);
  key_window_ = std::move(where);
}

std::size_t HeadlessShell::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      main_thread_ = std::this_thread::get_id();
      if (queue_.empty()) return ran;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ++ran;
  }
}

namespace {

class PromiseResponder final : public Responder {
 public:
  std::shared_future<HeadlessShell::Reply> future() { return future_; }
  void resolve(std::string compact_json) override { settle({true, std::move(compact_json)}); }
  void reject(std::string message) override { settle({false, std::move(message)}); }

 private:
  void settle(HeadlessShell::Reply reply) {
    if (settled_.exchange(true)) return;
    promise_.set_value(std::move(reply));
  }
  std::atomic<bool> settled_{false};
  std::promise<HeadlessShell::Reply> promise_;
  std::shared_future<HeadlessShell::Reply> future_ = promise_.get_future().share();
};

}  // namespace

HeadlessShell::Invoked HeadlessShell::invoke(IpcCall call) {
  InvokeHandler handler;
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    handler = handler_;
  }
  auto responder = std::make_shared<PromiseResponder>();
  Invoked out;
  out.reply = responder->future();
  out.taken = handler && handler(std::move(call), responder);
  out.answered_on_return = out.reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return out;
}

HeadlessShell::Invoked HeadlessShell::invoke(std::string command, nlohmann::json args) {
  IpcCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.window_label = "main";
  return invoke(std::move(call));
}

void HeadlessShell::queue_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

std::vector<HeadlessShell::DialogRequest> HeadlessShell::dialog_requests() const {
  std::lock_guard lock(mutex_);
  return {dialog_requests_.begin(), dialog_requests_.end()};
}

}  // namespace velistra::shell
