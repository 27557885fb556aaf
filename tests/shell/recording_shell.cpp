/*
 * Records what the program asks of a headless shell and its windows, and lets a test supply the
 * answers. Window calls other than set_icon() go to the base class first and are recorded only if
 * it accepts them, while events are recorded first and then passed to the base. Dialogs draw on a
 * queue, page calls go straight to the installed handler, and posted work waits for run_pending().
 * The shell and each window guard their own records with their own mutex.
 */
#include "shell/recording_shell.h"

#include <atomic>
#include <chrono>

namespace velistra::shell {

Status RecordingWindow::focus() {
  if (auto done = HeadlessWindow::focus(); !done) return done;
  std::lock_guard lock(mutex_);
  ++focus_count_;
  return {};
}

Status RecordingWindow::present() {
  if (auto done = HeadlessWindow::present(); !done) return done;
  std::lock_guard lock(mutex_);
  // Presenting undoes an earlier minimize(), so minimized() tells the present state and not
  // whether it ever happened.
  minimized_ = false;
  ++present_count_;
  return {};
}

Status RecordingWindow::start_dragging() {
  if (auto done = HeadlessWindow::start_dragging(); !done) return done;
  std::lock_guard lock(mutex_);
  ++drag_count_;
  return {};
}

Status RecordingWindow::set_icon(const RgbaImage& icon) {
  std::lock_guard lock(mutex_);
  icon_ = icon;
  return {};
}

Status RecordingWindow::minimize() {
  if (auto done = HeadlessWindow::minimize(); !done) return done;
  std::lock_guard lock(mutex_);
  minimized_ = true;
  return {};
}

int RecordingWindow::focus_count() const {
  std::lock_guard lock(mutex_);
  return focus_count_;
}

int RecordingWindow::present_count() const {
  std::lock_guard lock(mutex_);
  return present_count_;
}

int RecordingWindow::drag_count() const {
  std::lock_guard lock(mutex_);
  return drag_count_;
}

bool RecordingWindow::minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

std::optional<RgbaImage> RecordingWindow::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

std::shared_ptr<HeadlessWindow> RecordingShell::make_window(const WindowConfig& config) {
  return std::make_shared<RecordingWindow>(*this, config);
}

// The cast is unchecked and relies on make_window() building nothing but RecordingWindow. A label
// with no window gives a null pointer, which the cast passes through.
std::shared_ptr<RecordingWindow> RecordingShell::headless_window(std::string_view label) {
  return std::static_pointer_cast<RecordingWindow>(window(label));
}

// The caller must hold mutex_, since no lock is taken here. With 4096 events kept, the next push
// makes 4097 and the oldest goes.
void RecordingShell::keep(Emitted e) {
  events_.push_back(std::move(e));
  if (events_.size() > kEventTail) events_.pop_front();
}

// Kept before the observer hears it, as a page would have it by then.
Status RecordingShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  {
    // The lock ends with this block, before the base class calls the observer. mutex_ is not
    // recursive, so an observer that reads events() would otherwise deadlock.
    std::lock_guard lock(mutex_);
    if (fail_emits_) return fail("emit failed");
    keep({std::string(event), payload, std::nullopt});
  }
  return HeadlessShell::emit(event, payload);
}

Status RecordingShell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    if (fail_emits_) return fail("emit failed");
    keep({std::string(event), payload, std::string(label)});
  }
  return HeadlessShell::emit_to(label, event, payload);
}

std::vector<RecordingShell::Emitted> RecordingShell::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

std::vector<nlohmann::ordered_json> RecordingShell::payloads(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e.payload);
  return out;
}

void RecordingShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void RecordingShell::fail_emits(bool fail) {
  std::lock_guard lock(mutex_);
  fail_emits_ = fail;
}

state::KeyWindow RecordingShell::key_window() {
  std::lock_guard lock(mutex_);
  return key_window_;
}

void RecordingShell::set_key_window(state::KeyWindow where) {
  std::lock_guard lock(mutex_);
  key_window_ = std::move(where);
}

// The request is recorded before the queue is looked at, so cancelled dialogs show up too. A
// queued nullopt uses up a turn: after nullopt and a path, the first dialog is cancelled and the
// second gets the path.
std::optional<std::filesystem::path> RecordingShell::next_answer(DialogRequest request) {
  std::lock_guard lock(mutex_);
  dialog_requests_.push_back(std::move(request));
  if (dialog_requests_.size() > kEventTail) dialog_requests_.pop_front();
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> RecordingShell::save_file_dialog(const FileFilter& filter,
                                                                      std::string_view default_name) {
  return next_answer({true, filter, std::string(default_name)});
}

std::optional<std::filesystem::path> RecordingShell::open_file_dialog(const FileFilter& filter) {
  return next_answer({false, filter, {}});
}

void RecordingShell::queue_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

std::vector<RecordingShell::DialogRequest> RecordingShell::dialog_requests() const {
  std::lock_guard lock(mutex_);
  return {dialog_requests_.begin(), dialog_requests_.end()};
}

std::size_t RecordingShell::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    // Claimed before each take, so this thread has the role again if it moved while an item ran.
    // An empty function means nothing is queued; work posted by an item runs in this same call.
    become_main_thread();
    std::function<void()> work = take_posted();
    if (!work) return ran;
    work();
    ++ran;
  }
}

namespace {

class PromiseResponder final : public Responder {
 public:
  std::shared_future<RecordingShell::Reply> future() { return future_; }
  void resolve(std::string compact_json) override { settle({true, std::move(compact_json)}); }
  void reject(std::string message) override { settle({false, std::move(message)}); }

 private:
  void settle(RecordingShell::Reply reply) {
    // The exchange lets exactly one caller through, even when threads race. A second set_value()
    // would throw std::future_error, so later answers are dropped here.
    if (settled_.exchange(true)) return;
    promise_.set_value(std::move(reply));
  }
  std::atomic<bool> settled_{false};
  std::promise<RecordingShell::Reply> promise_;
  // promise_ must stay declared above this member, because members are initialised in declaration
  // order.
  std::shared_future<RecordingShell::Reply> future_ = promise_.get_future().share();
};

}  // namespace

RecordingShell::Invoked RecordingShell::invoke(IpcCall call) {
  become_main_thread();
  InvokeHandler handler = invoke_handler();
  auto responder = std::make_shared<PromiseResponder>();
  Invoked out;
  out.reply = responder->future();
  out.taken = handler && handler(std::move(call), responder);
  // A zero timeout polls without blocking. responder is still held here, so a ready future means a
  // real answer; if the last reference later goes unsettled, the promise breaks and get() throws.
  out.answered_on_return = out.reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return out;
}

RecordingShell::Invoked RecordingShell::invoke(std::string command, nlohmann::json args) {
  IpcCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.window_label = "main";
  return invoke(std::move(call));
}

}  // namespace velistra::shell
