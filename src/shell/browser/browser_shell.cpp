// The window shell itself: the Shell interface over the bridge, opening
// and closing the browser's app windows, routing each request to its job
// and handing the program's events to the windows.
#include "shell/browser/browser_shell.h"


#include "core/diag.h"
#include "shell/access.h"
#include "shell/browser/page_window.h"
#include "shell/browser/shell_impl.h"

namespace velistra::shell::browser {

namespace {
// Events the loop hands to the windows in one turn.
constexpr std::size_t kDrainShare = 100;
// How long run() keeps turning the loop once it has ended, so that the close requests to the pages
// still get out.
constexpr std::chrono::milliseconds kFlushAtEnd{300};
}  // namespace

Status BrowserShell::Impl::listen() {
  // The port of the start before keeps the page's origin, and with it what
  // the browser keeps for the origin; another when it is taken.
  if (auto s = server.listen(kept_port); !s) return s;
  // Read back rather than taken from kept_port, as the server may have had to take another. The
  // session is bound to the port really in use, and open() compares the two to see whether the
  // page state must be written again.
  port = server.port();
  session.bind(port);
  return {};
}

void BrowserShell::Impl::handle(const std::shared_ptr<Connection>& c, HttpRequest req) {
  const std::string_view path = path_of(req.target);
  if (is_launch(path)) return launch_exchange(c, req);
  if (!path.starts_with(kBridgePrefix)) return serve_page(c, req);
  const PageId id = *page_id(req);
  auto w = find_any(id.label);
  if (!w) return c->send(plain(403, "Forbidden: no such window"));
  if (!w->attach(id.page)) return c->send(plain(409, "Conflict: this page has been replaced"));
  // attach() may just have given the main window its page, so the flag is brought up to date
  // before the request is answered.
  note_main();
  if (path == kEventsPath) return w->poll(c);
  if (path == kMessagePath) return message(c, *w, req);
  c->send(plain(404, "not found"));
}

// Trades a launch address for the page's own. A config url of "index.html" for the label main
// becomes "/index.html?window=main"; "/a?x=1" becomes "/a?x=1&window=main". An address whose label
// or window is not found gets 403.
void BrowserShell::Impl::launch_exchange(const std::shared_ptr<Connection>& c, const HttpRequest& req) {
  const auto label = session.launch_label(req.target);
  auto w = label ? find(*label) : nullptr;
  if (!w) return c->send(plain(403, "Forbidden: this address has been used"));
  session.forget_launch(*label);  // one use only
  std::string page = w->config().url;
  if (page.empty() || page.front() != '/') page.insert(page.begin(), '/');
  page += page.find('?') == std::string::npos ? "?window=" : "&window=";
  page += w->label();
  c->send(session.launch_answer(page));
}

// The window is registered before the browser is launched, because launch_exchange refuses an
// address whose window it cannot find. If the launch fails the entry is taken out again, which
// leaves the label free for another try.
Result<std::shared_ptr<BrowserWindow>> BrowserShell::Impl::open_window(const WindowConfig& config) {
  auto w = std::make_shared<BrowserWindow>(*this, config);
  {
    std::lock_guard lock(mutex);
    if (windows.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
    windows.emplace(config.label, w);
  }
  // closing is not covered by mutex, here or in close_window and window_gone, so callers must stay
  // on one thread; create_window comes in through on_main. A window of this label still on its way
  // out is dropped now that the new one has the label.
  if (auto old = closing.find(config.label); old != closing.end()) {
    old->second->drop();
    closing.erase(old);
  }
  if (auto s = launch(*w); !s) {
    std::lock_guard lock(mutex);
    windows.erase(config.label);
    return std::unexpected(s.error());
  }
  return w;
}

Status BrowserShell::Impl::launch(BrowserWindow& w) {
  const WindowConfig& config = w.config();
  AppWindowRequest request;
  request.label = config.label;
  request.title = config.title;
  request.url = session.launch_url(config.label);
  request.width = static_cast<int>(config.width);
  request.height = static_cast<int>(config.height);
  request.resizable = config.resizable;
  request.always_on_top = config.always_on_top;
  return host->open_app_window(request);
}

// Moves the window from windows to closing: the label is free at once, while the object lives on
// until window_gone, or a new window of the same label, drops it. An unknown label does nothing.
// An unused launch address is forgotten, so it cannot bring the window back.
void BrowserShell::Impl::close_window(const std::string& label) {
  std::shared_ptr<BrowserWindow> w;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    if (it == windows.end()) return;
    w = it->second;
    windows.erase(it);
  }
  session.forget_launch(label);
  w->ask_to_close();
  closing[label] = w;
  note_main();
}

// The end of a window, whether it was still open (in windows) or had been asked to close (in
// closing).
void BrowserShell::Impl::window_gone(const std::string& label) {
  std::shared_ptr<BrowserWindow> w;
  bool quit = false;
  {
    std::lock_guard lock(mutex);
    if (auto it = windows.find(label); it != windows.end()) {
      w = it->second;
      windows.erase(it);
    }
    // Decided under the lock but acted on last, after the undelivered events are handed over. It
    // does not need the window to be in the map, so a main window that close_window had already
    // moved to closing ends the program too.
    quit = label == "main" && options.quit_when_main_closes && running && !exit_code;
  }
  if (auto it = closing.find(label); it != closing.end()) {
    if (!w) w = it->second;
    closing.erase(it);
  }
  session.forget_launch(label);
  if (w) w->drop();
  note_main();
  // What the main page was never handed (a run's end that came as it left)
  // is the observer's now that no page will take it.
  if (w && label == "main") {
    EventObserver watcher;
    {
      std::lock_guard lock(mutex);
      watcher = observer;
    }
    if (watcher)
      for (const auto& [event, payload] : w->take_undelivered()) (void)watcher(event, payload);
  }
  // Without the main window's page the program has nothing left to show.
  if (quit) loop.stop();
}

void BrowserShell::Impl::note_main() {
  auto w = find("main");
  main_connected = w && w->has_page();
}

// With a label the event goes to that window alone and the observer is not asked. Without one it
// goes to each window with a granted label, except that main is left out when the observer returns
// true. Targets and observer are copied first, so both are called without mutex held and may call
// back into the shell.
void BrowserShell::Impl::deliver(std::optional<std::string> label, std::string event, std::string payload,
                                 const Json& original) {
  std::vector<std::shared_ptr<BrowserWindow>> targets;
  EventObserver watcher;
  {
    std::lock_guard lock(mutex);
    for (auto& [l, w] : windows)
      if (label ? l == *label : is_granted_label(l)) targets.push_back(w);
    watcher = observer;
  }
  // What the native side did in the main page's place, that page must not do again.
  const bool taken = !label && watcher && watcher(event, original);
  for (auto& w : targets)
    if (!(taken && w->label() == "main")) w->push(event, payload);
}

// drain_posted keeps a single drain in the loop however many events arrive: three in a row post
// one. When the queue is full the oldest event is lost, not the new one.
void BrowserShell::Impl::enqueue(PendingEvent e) {
  std::lock_guard lock(pending_mutex);
  if (pending.size() >= EventQueue::kDefaultCapacity) pending.pop_front();
  pending.push_back(std::move(e));
  if (drain_posted) return;
  drain_posted = true;
  loop.post([this] { drain(); });
}

// Takes at most kDrainShare events a turn, so 250 waiting events go out as 100, 100 and 50, with
// other loop work in between.
void BrowserShell::Impl::drain() {
  std::vector<PendingEvent> taken;
  {
    std::lock_guard lock(pending_mutex);
    const std::size_t n = std::min(pending.size(), kDrainShare);
    taken.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      taken.push_back(std::move(pending.front()));
      pending.pop_front();
    }
  }
  // pending_mutex is free here, so an observer may emit. drain_posted is still true, so such an
  // event posts no second drain; the check below finds it.
  for (auto& e : taken) deliver(std::move(e.label), std::move(e.event), compact(e.payload), e.payload);
  // The empty check and the clearing of the flag share one lock. Otherwise an event queued between
  // them would wait with no drain posted.
  std::lock_guard lock(pending_mutex);
  if (pending.empty()) {
    drain_posted = false;
    return;
  }
  // What came meanwhile goes behind whatever else the loop has to do.
  loop.post([this] { drain(); });
}

Result<std::unique_ptr<BrowserShell>> BrowserShell::open(BrowserShellOptions options) {
  if (!options.host) return fail("the browser shell needs a browser host");
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->read_page_state();
  if (auto s = impl->listen(); !s) return std::unexpected(s.error());
  if (impl->kept_port != impl->port) {
    if (auto s = impl->write_page_state(); !s) diag("[shell] " + s.error().message);
  }
  // Set only once listening has succeeded; the destructor clears it under the mailbox's mutex
  // before the loop goes.
  impl->mailbox->loop = &impl->loop;
  return std::unique_ptr<BrowserShell>(new BrowserShell(std::move(impl)));
}

BrowserShell::BrowserShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserShell::~BrowserShell() {
  // Before anything those calls use goes.
  impl_->end_work();
  {
    std::lock_guard lock(impl_->mailbox->mutex);
    impl_->mailbox->loop = nullptr;
  }
  // Its open questions end (answered Cancel, to no one) while the
  // connections that wait for them can still close.
  impl_->host.reset();
  impl_->server.close();
  std::map<std::string, std::shared_ptr<BrowserWindow>, std::less<>> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->windows);
  }
  for (auto& [label, w] : left) w->drop();
  for (auto& [label, w] : impl_->closing) w->drop();
  impl_->closing.clear();
  impl_->loop.stop();
}

std::shared_ptr<Window> BrowserShell::window(std::string_view label) { return impl_->find(label); }

Result<std::shared_ptr<Window>> BrowserShell::create_window(const WindowConfig& config) {
  return impl_->on_main([this, config]() -> Result<std::shared_ptr<Window>> {
    auto created = impl_->open_window(config);
    if (!created) return std::unexpected(created.error());
    return std::shared_ptr<Window>(*created);
  });
}

std::vector<std::string> BrowserShell::window_labels() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const auto& [label, w] : impl_->windows) out.push_back(label);
  return out;
}

state::KeyWindow BrowserShell::key_window() {
  std::vector<AppWindowName> names;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [label, w] : impl_->windows) names.push_back({label, w->config().title});
  }
  return impl_->host->key_window(names);
}

// Success means queued, not received: delivery comes later, from drain().
Status BrowserShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  impl_->enqueue({std::nullopt, std::string(event), payload});
  return {};
}

// If no window has the label by the time of delivery, the event is dropped without an error.
Status BrowserShell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  impl_->enqueue({std::string(label), std::string(event), payload});
  return {};
}

bool BrowserShell::is_main_thread() const { return impl_->on_loop(); }

void BrowserShell::post(std::function<void()> work) { impl_->loop.post(std::move(work)); }

// Runs on the calling thread, which waits until the user is done; called on the loop's thread, it
// holds up events and requests.
std::optional<std::filesystem::path> BrowserShell::save_file_dialog(const FileFilter& filter,
                                                                    std::string_view default_name) {
  return impl_->host->save_file_dialog(filter, default_name);
}

std::optional<std::filesystem::path> BrowserShell::open_file_dialog(const FileFilter& filter) {
  return impl_->host->open_file_dialog(filter);
}

void BrowserShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

Result<int> BrowserShell::run(const std::vector<WindowConfig>& windows, SetupHook setup) {
  impl_->main_thread = std::this_thread::get_id();
  for (const auto& config : windows) {
    auto created = impl_->open_window(config);
    if (!created) return std::unexpected(created.error());
  }
  bool go = true;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->running = true;
    go = !impl_->exit_code;
  }
  if (setup && go) setup();
  {
    std::lock_guard lock(impl_->mutex);
    // Looked at again because setup may itself have called exit(); the loop is then not entered.
    go = !impl_->exit_code;
  }
  if (go) {
    impl_->loop.run();
  }
  std::map<std::string, std::shared_ptr<BrowserWindow>, std::less<>> left;
  int code = 0;
  {
    std::lock_guard lock(impl_->mutex);
    // With running off, a main page that leaves during the flush below no longer makes window_gone
    // stop the loop and cut it short.
    impl_->running = false;
    left = impl_->windows;
    code = impl_->exit_code.value_or(0);
  }
  // The pages still open are told to close their windows.
  impl_->loop.restart();
  for (auto& [label, w] : left) w->ask_to_close();
  impl_->loop.run_for(kFlushAtEnd);
  return code;
}

// The first code wins: exit(3) followed by exit(0) returns 3 from run(). Called before the loop
// starts, it is seen through exit_code, and setup and loop are skipped.
void BrowserShell::exit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  impl_->loop.stop();
}

bool BrowserShell::main_page_connected() const { return impl_->main_connected.load(); }

void BrowserShell::set_event_observer(EventObserver observer) {
  std::lock_guard lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

std::uint16_t BrowserShell::port() const { return impl_->port; }

}  // namespace velistra::shell::browser
