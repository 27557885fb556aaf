#pragma once
// The browser shell's state, shared by the units that do its jobs: the
// shell (browser_shell.cpp), the page windows (page_window.cpp), the pages'
// calls (page_calls.cpp) and the pages it serves (page_files.cpp). Plain
// types only: the transport's Asio stays in loopback_http.cpp.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/browser/browser_shell.h"
#include "shell/browser/loopback_http.h"
#include "shell/browser/session.h"

namespace velistra::shell::browser {

class BrowserWindow;
using Json = nlohmann::ordered_json;

inline std::string compact(const Json& payload) { return payload.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Where answers made on other threads go: the event loop while the shell lives.
struct Mailbox {
  std::mutex mutex;
  Loop* loop = nullptr;
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (loop) loop->post(std::move(work));
  }
};

struct BrowserShell::Impl {
  BrowserShellOptions options;
  std::unique_ptr<BrowserHost> host;
  Loop loop;
  Session session{options.peer_lookup};
  HttpServer server{loop, {options.head_deadline, options.body_deadline,
                           [this](std::uint32_t address, std::uint16_t peer_port) {
                             return session.peer_allowed(address, peer_port);
                           },
                           [this](const HttpRequest& head) { return session.admitted(head); },
                           [this](const std::shared_ptr<Connection>& c, HttpRequest req) { handle(c, std::move(req)); }}};
  std::uint16_t port = 0;
  std::string start_id = random_hex(8);
  // The page's local storage as its pages last sent it, and the port of the
  // start before; both kept in options.page_state. The event loop's only.
  Json kept_storage;
  std::optional<std::uint16_t> kept_port;
  std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();

  // The event loop's only: windows closed from here whose page has yet to hear it.
  std::map<std::string, std::shared_ptr<BrowserWindow>, std::less<>> closing;

  mutable std::mutex mutex;  // windows, handler, observer, exit state
  std::map<std::string, std::shared_ptr<BrowserWindow>, std::less<>> windows;
  InvokeHandler handler;
  EventObserver observer;
  std::optional<int> exit_code;
  bool running = false;
  std::atomic<bool> main_connected{false};

  // The program's own operations, one at a time, off the loop.
  std::mutex work_mutex;
  std::condition_variable work_ready;
  std::deque<std::function<void()>> work;
  bool work_closed = false;
  std::thread worker;

  explicit Impl(BrowserShellOptions o) : options(std::move(o)), host(std::move(options.host)) {}
  void queue_work(std::function<void()> job);
  // Lets the queued calls finish and waits for them.
  void end_work();

  bool on_loop() const { return std::this_thread::get_id() == main_thread.load(); }
  // Runs `work` on the event loop and waits for it; inline there.
  template <class F>
  std::invoke_result_t<F> on_main(F&& work);

  std::shared_ptr<BrowserWindow> find(std::string_view label) {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
  std::shared_ptr<BrowserWindow> find_any(std::string_view label) {
    if (auto w = find(label)) return w;
    auto it = closing.find(label);
    return it == closing.end() ? nullptr : it->second;
  }

  // page_files.cpp: what the browser loads, and what the page keeps.
  void read_page_state();
  Status write_page_state();
  Status keep_storage(const nlohmann::json& entries);
  void serve_page(const std::shared_ptr<Connection>& c, const HttpRequest& req);

  // page_calls.cpp: the page's messages and the operations they ask for.
  void message(const std::shared_ptr<Connection>& c, BrowserWindow& w, const HttpRequest& req);
  void operation(BrowserWindow& w, const std::string& name, const nlohmann::json& args,
                 const std::shared_ptr<Responder>& reply);

  // browser_shell.cpp: requests, windows and events.
  Status listen();
  void handle(const std::shared_ptr<Connection>& c, HttpRequest req);
  void launch_exchange(const std::shared_ptr<Connection>& c, const HttpRequest& req);
  Result<std::shared_ptr<BrowserWindow>> open_window(const WindowConfig& config);
  Status launch(BrowserWindow& w);
  void close_window(const std::string& label);
  void window_gone(const std::string& label);
  void deliver(std::optional<std::string> label, std::string event, std::string payload, const Json& original);
  void note_main();

  // Events sent from any thread wait here for the loop, which takes a share
  // of them in each turn: a flood costs the loop one task per turn, not one
  // per event, and a page's call goes on between two turns.
  struct PendingEvent {
    std::optional<std::string> label;
    std::string event;
    Json payload;
  };
  std::mutex pending_mutex;
  std::deque<PendingEvent> pending;  // at most EventQueue's capacity: beyond it the oldest goes
  bool drain_posted = false;
  void enqueue(PendingEvent e);
  void drain();
};

template <class F>
std::invoke_result_t<F> BrowserShell::Impl::on_main(F&& work) {
  using R = std::invoke_result_t<F>;
  if (on_loop()) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  loop.post([promise, fn = std::forward<F>(work)]() mutable { promise->set_value(fn()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return R(fail("the window shell has ended"));
  }
}

}  // namespace velistra::shell::browser
