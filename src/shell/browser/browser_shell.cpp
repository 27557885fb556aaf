#include "shell/browser/browser_shell.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/os/file.h"
#include "core/os/random.h"
#include "shell/access.h"
#include "shell/envelope.h"
#include "shell/event_queue.h"
#include "shell/pages.h"
#include "velistra_browser_surface.h"

namespace velistra::shell::browser {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Json = nlohmann::ordered_json;

// Cookies are not kept apart by port: the session cookie is named after
// this bridge's port, so that another program's (or an older start's) on
// another loopback port neither replaces it nor is taken for it.
constexpr std::string_view kCookiePrefix = "velistra_session_";
// Cookies that other loopback ports set arrive here too; they are not the
// client's head and are held to a limit of their own.
constexpr std::size_t kMaxCookieBytes = 1024 * 1024;
// The page is never shown inside another origin's frame.
constexpr std::string_view kFrameAncestors = "; frame-ancestors 'none'";
constexpr std::string_view kPageHeader = "X-Velistra-Page";
constexpr std::string_view kLaunchPath = "/__velistra/launch";
constexpr std::string_view kBridgePrefix = "/__velistra/";
constexpr std::string_view kMessagePath = "/__velistra/message";
constexpr std::string_view kEventsPath = "/__velistra/events";
constexpr std::string_view kSurfacePath = "/velistra-surface.js";
constexpr std::string_view kSurfaceTag = "<script src=\"/velistra-surface.js\"></script>";
constexpr std::size_t kBatch = 500;
// Events the loop hands to the windows in one turn.
constexpr std::size_t kDrainShare = 100;
// The page's preferences are a few short texts; a page that stores more is
// told so rather than kept without bound.
constexpr std::size_t kMaxKeptStorage = 256 * 1024;
constexpr std::chrono::milliseconds kFlushAtEnd{300};

// Beast's own string view, and ours.
std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }
beast::string_view view(std::string_view s) { return {s.data(), s.size()}; }

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  os::random_bytes(raw.data(), raw.size());
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) out += fmt::format("{:02x}", b);
  return out;
}

// Compares in a time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every value of the cookie `name` in the request's Cookie fields.
bool has_cookie(const Request& req, std::string_view name, std::string_view secret) {
  for (auto [it, end] = req.equal_range(http::field::cookie); it != end; ++it) {
    std::string_view rest = text(it->value());
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      const std::string_view pair = trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name && same_secret(pair.substr(eq + 1), secret))
        return true;
    }
  }
  return false;
}

std::optional<std::string_view> single_field(const Request& req, std::string_view name) {
  auto range = req.equal_range(view(name));
  if (range.first == range.second || std::next(range.first) != range.second) return std::nullopt;
  return text(range.first->value());
}

// "<label> <page>": a window's label and the copy of the page that speaks for it.
struct PageId {
  std::string label;
  std::string page;
};

std::optional<PageId> page_id(const Request& req) {
  auto value = single_field(req, kPageHeader);
  if (!value) return std::nullopt;
  const auto space = value->find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  PageId id{std::string(value->substr(0, space)), std::string(value->substr(space + 1))};
  const auto label_char = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  const auto hex_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (id.label.empty() || id.label.size() > 64 || !std::ranges::all_of(id.label, label_char)) return std::nullopt;
  if (id.page.size() < 16 || id.page.size() > 64 || !std::ranges::all_of(id.page, hex_char)) return std::nullopt;
  return id;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// "/__velistra/launch/<label>": the browser keeps an app window's place and
// size by its address, so each window has one of its own.
bool is_launch(std::string_view path) {
  return path.starts_with(kLaunchPath) && path.size() > kLaunchPath.size() && path[kLaunchPath.size()] == '/';
}

std::optional<std::string_view> query_value(std::string_view target, std::string_view key) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=')
      return pair.substr(key.size() + 1);
  }
  return std::nullopt;
}

Response answer(unsigned status, std::string_view type, std::string body) {
  Response res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, view(type));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
  res.body() = std::move(body);
  return res;
}

Response plain(unsigned status, std::string_view text) {
  return answer(status, "text/plain; charset=utf-8", std::string(text));
}

Response json_answer(std::string envelope) { return answer(200, "application/json", std::move(envelope)); }

std::string compact(const Json& payload) { return payload.dump(-1, ' ', false, Json::error_handler_t::replace); }

beast::string_view page_policy() {
  static const std::string policy = std::string(kContentSecurityPolicy) + std::string(kFrameAncestors);
  return view(policy);
}

// The surface script, called with the page's kept storage (null when none
// is kept), this start's id, by which a page tells whether its origin has
// taken that storage already in this start, each window's size, and whether
// the program serves the update facility's operations.
std::string surface_source(const Json& kept, std::string_view start, const Json& sizes, bool updates) {
  const auto& f = velistra_browser_surface::files().front();
  return surface_script(
      {reinterpret_cast<const char*>(f.data.data()), f.data.size()},
      compact(kept) + ", " + compact(Json(start)) + ", " + compact(sizes) + ", " + (updates ? "true" : "false"));
}

// The page with the surface's script ahead of every script of its own.
std::string with_surface(std::string_view html) {
  std::string out(html);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 6 <= out.size(); ++i) {
    if (out[i] != '<') continue;
    std::string tag = out.substr(i, 6);
    std::ranges::transform(tag, tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (tag == "<head>") {
      at = i + 6;
      break;
    }
  }
  out.insert(at, kSurfaceTag);
  return out;
}

}  // namespace

class Connection;
class BrowserWindow;

// Where answers made on other threads go: the event loop while the shell lives.
struct Mailbox {
  std::mutex mutex;
  asio::io_context* io = nullptr;
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (io) asio::post(*io, std::move(work));
  }
};

struct BrowserShell::Impl {
  BrowserShellOptions options;
  std::unique_ptr<BrowserHost> host;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::string origin;      // "http://127.0.0.1:<port>"
  std::string host_field;  // "127.0.0.1:<port>"
  std::string session = random_hex(32);
  std::string cookie_name;  // kCookiePrefix and the port
  std::string start_id = random_hex(8);
  // The page's local storage as its pages last sent it, and the port of the
  // start before; both kept in options.page_state. The event loop's only.
  Json kept_storage;
  std::optional<std::uint16_t> kept_port;
  os::PeerUser me = os::current_user();
  std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();

  // The event loop's only.
  std::map<std::string, std::string, std::less<>> launch_codes;  // label -> its live code
  // Windows closed from here whose page has yet to hear it.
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

  void read_page_state();
  Status write_page_state();
  Status keep_storage(const nlohmann::json& entries);
  Status listen();
  void accept_next();
  bool peer_allowed(tcp::socket& socket);
  // Whether a request head may go on to be served; 403 otherwise.
  bool admitted(const Request& head) const;
  void handle(const std::shared_ptr<Connection>& c, Request req);
  void launch_exchange(const std::shared_ptr<Connection>& c, const Request& req);
  void serve_page(const std::shared_ptr<Connection>& c, const Request& req);
  void message(const std::shared_ptr<Connection>& c, BrowserWindow& w, const Request& req);
  void operation(BrowserWindow& w, const std::string& name, const nlohmann::json& args,
                 const std::shared_ptr<Responder>& reply);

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

void BrowserShell::Impl::queue_work(std::function<void()> job) {
  std::lock_guard lock(work_mutex);
  if (work_closed) return;  // its reply answers that the call was not answered
  work.push_back(std::move(job));
  if (!worker.joinable()) {
    worker = std::thread([this] {
      std::unique_lock lock(work_mutex);
      for (;;) {
        work_ready.wait(lock, [this] { return work_closed || !work.empty(); });
        if (work.empty()) return;
        auto next = std::move(work.front());
        work.pop_front();
        lock.unlock();
        next();
        next = nullptr;
        lock.lock();
      }
    });
  }
  work_ready.notify_one();
}

void BrowserShell::Impl::end_work() {
  {
    std::lock_guard lock(work_mutex);
    work_closed = true;
  }
  work_ready.notify_one();
  if (worker.joinable()) worker.join();
}

template <class F>
std::invoke_result_t<F> BrowserShell::Impl::on_main(F&& work) {
  using R = std::invoke_result_t<F>;
  if (on_loop()) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  asio::post(io, [promise, fn = std::forward<F>(work)]() mutable { promise->set_value(fn()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return R(fail("the window shell has ended"));
  }
}

// One client connection: requests one after another, each answered once; a
// request for events may be held until there is something to hand over.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(BrowserShell::Impl& shell, tcp::socket socket)
      : shell_(shell), socket_(std::move(socket)), timer_(shell.io) {}

  void start() {
    if (!shell_.peer_allowed(socket_)) return refuse(403, "Forbidden");
    read_head();
  }

  void send(Response res) {
    if (!socket_.is_open() || writing_) return;
    if (watching_) {
      // The read that watched for a hang-up ends before the next one starts.
      watching_ = false;
      error_code ignored;
      socket_.cancel(ignored);
    }
    on_close_ = nullptr;
    writing_ = true;
    const bool keep = keep_alive_ && res.result() != http::status::forbidden;
    res.keep_alive(keep);
    res.prepare_payload();
    auto held = std::make_shared<Response>(std::move(res));
    arm(shell_.options.body_deadline);
    http::async_write(socket_, *held, [self = shared_from_this(), held](const error_code& ec, std::size_t) {
      self->writing_ = false;
      self->disarm();
      if (ec || !held->keep_alive()) return self->close();
      self->read_head();
    });
  }

  void send_json(std::string envelope) { send(json_answer(std::move(envelope))); }

  // While the request waits for events: `gone` runs once if the client hangs up.
  void watch(std::function<void()> gone) {
    on_close_ = std::move(gone);
    watching_ = true;
    socket_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](const error_code& ec, std::size_t n) {
      if (!ec) self->buffer_.commit(n);
      if (!self->watching_) return;
      self->watching_ = false;
      if (auto gone = std::move(self->on_close_)) gone();
    });
  }

  void close() {
    error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (auto gone = std::move(on_close_)) gone();
  }

 private:
  void refuse(unsigned status, std::string_view text) {
    keep_alive_ = false;
    send(plain(status, text));
  }

  void arm(std::chrono::milliseconds d) {
    timed_out_ = false;
    timer_.expires_after(d);
    timer_.async_wait([self = shared_from_this(), generation = ++generation_](const error_code& ec) {
      if (ec || generation != self->generation_) return;
      self->timed_out_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }
  void disarm() {
    ++generation_;
    timer_.cancel();
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(http_limits::kMaxHeadBytes + kMaxCookieBytes));
    parser_->body_limit(http_limits::kMaxBodyBytes);
    arm(shell_.options.head_deadline);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_head(ec); });
  }

  // A fault of the request: said when the client sent something, else the connection just ends.
  bool failed(const error_code& ec) {
    disarm();
    if (!ec) return false;
    if (timed_out_) {
      if (parser_->got_some() || buffer_.size() > 0)
        refuse(408, "Request Timeout: the request took too long to arrive");
      else
        close();
    } else if (ec == http::error::header_limit) {
      refuse(431, "Request Header Fields Too Large");
    } else if (ec == http::error::body_limit) {
      refuse(413, "Payload Too Large");
    } else if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
               ec == asio::error::connection_reset) {
      close();
    } else {
      refuse(400, "Bad Request");
    }
    return true;
  }

  void on_head(const error_code& ec) {
    if (failed(ec)) return;
    if (!within_limits(parser_->get())) return refuse(431, "Request Header Fields Too Large");
    const auto& head = parser_->get();
    keep_alive_ = head.keep_alive();
    if (!shell_.admitted(head)) return refuse(403, "Forbidden");
    if (parser_->is_done()) return on_request();
    arm(shell_.options.body_deadline);
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& e, std::size_t) {
      if (self->failed(e)) return;
      self->on_request();
    });
  }

  void on_request() { shell_.handle(shared_from_this(), parser_->release()); }

  // The head's own limits, its Cookie fields apart: those are what every
  // loopback port's pages set, and have a limit of their own.
  static bool within_limits(const Request& head) {
    std::size_t fields = 0, bytes = head.target().size() + 16, cookies = 0;
    for (const auto& field : head) {
      const std::size_t size = field.name_string().size() + field.value().size() + 4;
      if (field.name() == http::field::cookie) {
        cookies += size;
      } else {
        ++fields;
        bytes += size;
      }
    }
    return fields <= http_limits::kMaxHeaderFields && bytes <= http_limits::kMaxHeadBytes && cookies <= kMaxCookieBytes;
  }

  BrowserShell::Impl& shell_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t generation_ = 0;
  bool timed_out_ = false;
  bool keep_alive_ = true;
  bool writing_ = false;
  bool watching_ = false;
  std::function<void()> on_close_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

namespace {

// The page's promise for one call: settled from any thread, answered on the
// loop. It holds the connection until then.
class HttpReply final : public Responder {
 public:
  HttpReply(std::shared_ptr<Mailbox> mailbox, std::shared_ptr<Connection> connection)
      : mailbox_(std::move(mailbox)), connection_(std::move(connection)) {}
  ~HttpReply() override { settle(error_envelope("the call was not answered")); }
  void resolve(std::string compact_json) override { settle(ok_envelope(compact_json)); }
  void reject(std::string message) override { settle(error_envelope(message)); }

 private:
  void settle(std::string envelope) {
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      connection = std::move(connection_);
    }
    if (!connection) return;
    mailbox_->post([connection = std::move(connection), envelope = std::move(envelope)]() mutable {
      connection->send_json(std::move(envelope));
    });
  }
  std::shared_ptr<Mailbox> mailbox_;
  std::mutex mutex_;
  std::shared_ptr<Connection> connection_;  // until settled
};

}  // namespace

class BrowserWindow final : public Window {
 public:
  BrowserWindow(BrowserShell::Impl& shell, WindowConfig config)
      : shell_(shell), config_(std::move(config)), poll_timer_(shell.io), gone_timer_(shell.io) {}

  std::string label() const override { return config_.label; }
  const WindowConfig& config() const { return config_; }
  Status focus() override { return shell_.host->raise_window(config_.label, config_.title); }
  Status present() override { return shell_.host->raise_window(config_.label, config_.title); }
  Status close() override {
    asio::post(shell_.io, [&shell = shell_, label = config_.label] { shell.close_window(label); });
    return {};
  }
  // The system draws the frame: moving and sizing are the user's, with it;
  // a window without one (the mini player) is moved by the host.
  Status start_dragging() override { return shell_.host->start_dragging(config_.label, config_.title); }
  Status set_icon(const RgbaImage&) override { return {}; }  // the browser shows the page's own icon
  Result<bool> is_maximized() override { return false; }
  Status minimize() override { return fail(not_available_text("window:minimize")); }
  Status toggle_maximize() override { return fail(not_available_text("window:toggle-maximize")); }
  void* web_view() override { return nullptr; }

  // ---- the event loop's ----
  bool has_page() const { return !page_.empty(); }
  bool closing() const { return closing_; }

  // The page copy `page` speaks for the window from now on, unless it was
  // replaced already (false).
  bool attach(const std::string& page) {
    if (page == page_) return true;
    if (retired_.contains(page)) return false;
    if (!page_.empty()) leave(true);
    page_ = page;
    gone_timer_.cancel();
    return true;
  }

  // The page went (a reload, a close): what it subscribed to goes with it;
  // the window goes too unless another page comes within the grace.
  void leave(bool replaced) {
    if (page_.empty()) return;
    retired_.insert(page_);
    page_.clear();
    ready_ = false;
    in_flight_ = false;
    subscriptions_.clear();
    answer_poll(Json{{"stale", true}});
    if (replaced) return;
    gone_timer_.expires_after(shell_.options.page_gone_grace);
    gone_timer_.async_wait([this, label = config_.label](const error_code& ec) {
      if (!ec && page_.empty()) shell_.window_gone(label);
    });
  }

  void ready() {
    ready_ = true;
    flush();
  }
  void subscribe(const std::string& event) { ++subscriptions_[event]; }
  void unsubscribe(const std::string& event) {
    auto it = subscriptions_.find(event);
    if (it != subscriptions_.end() && --it->second <= 0) subscriptions_.erase(it);
  }
  void push(std::string_view event, std::string payload) {
    queue_.push(event, std::move(payload));
    flush();
  }

  // A request for events: the last batch has reached the page.
  void poll(const std::shared_ptr<Connection>& c) {
    in_flight_ = false;
    answer_poll(Json{{"batch", "[]"}});  // an older one the page gave up on
    if (closing_) return c->send_json(ok_envelope(compact(Json{{"close", true}})));
    poll_ = c;
    c->watch([this, page = page_, weak = std::weak_ptr<Connection>(c)] {
      // The page hung up while waiting: it has gone, or is going.
      if (weak.lock() != poll_ || page != page_) return;
      poll_.reset();
      leave(false);
    });
    poll_timer_.expires_after(shell_.options.poll_wait);
    poll_timer_.async_wait([this](const error_code& ec) {
      if (!ec) answer_poll(Json{{"batch", "[]"}});
    });
    flush();
  }

  // The events no page of this window was handed, oldest first.
  std::vector<std::pair<std::string, Json>> take_undelivered() {
    std::vector<std::pair<std::string, Json>> out;
    const auto all = queue_.take(queue_.size(), [](std::string_view) { return true; });
    for (auto& item : Json::parse(all.json)) out.emplace_back(item[0].get<std::string>(), std::move(item[1]));
    return out;
  }

  void ask_to_close() {
    closing_ = true;
    answer_poll(Json{{"close", true}});
  }

  void drop() {
    poll_timer_.cancel();
    gone_timer_.cancel();
    if (auto c = std::move(poll_)) c->close();
  }

 private:
  void answer_poll(const Json& value) {
    auto c = std::move(poll_);
    poll_.reset();
    if (!c) return;
    poll_timer_.cancel();
    c->send_json(ok_envelope(compact(value)));
  }

  void flush() {
    while (ready_ && !in_flight_ && poll_ && !queue_.empty()) {
      auto batch = queue_.take(kBatch, [this](std::string_view event) {
        auto it = subscriptions_.find(event);
        return it != subscriptions_.end() && it->second > 0;
      });
      if (batch.count == 0) continue;
      in_flight_ = true;
      answer_poll(Json{{"batch", batch.json}});
    }
  }

  BrowserShell::Impl& shell_;
  WindowConfig config_;
  std::string page_;
  std::set<std::string> retired_;
  EventQueue queue_;
  std::map<std::string, int, std::less<>> subscriptions_;
  bool ready_ = false;
  bool in_flight_ = false;
  bool closing_ = false;
  std::shared_ptr<Connection> poll_;
  asio::steady_timer poll_timer_;
  asio::steady_timer gone_timer_;
};

Status BrowserShell::Impl::listen() {
  error_code ec;
  auto bind_to = [&](std::uint16_t wanted) {
    ec.clear();
    if (acceptor.is_open()) acceptor.close(ec);
    const tcp::endpoint at(asio::ip::address_v4::loopback(), wanted);
    acceptor.open(at.protocol(), ec);
#ifdef _WIN32
    // Nobody else may bind the port beside us.
    BOOL exclusive = TRUE;
    if (!ec)
      ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#else
    // The last start's connections may still be in TIME_WAIT there.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  };
  // The port of the start before keeps the page's origin, and with it what
  // the browser keeps for the origin; another when it is taken.
  if (kept_port) bind_to(*kept_port);
  if (!kept_port || ec) bind_to(0);
  if (ec) return fail("the page bridge cannot listen on 127.0.0.1: " + ec.message());
  port = acceptor.local_endpoint().port();
  host_field = fmt::format("127.0.0.1:{}", port);
  origin = "http://" + host_field;
  cookie_name = fmt::format("{}{}", kCookiePrefix, port);
  accept_next();
  return {};
}

void BrowserShell::Impl::accept_next() {
  acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) std::make_shared<Connection>(*this, std::move(socket))->start();
    accept_next();
  });
}

bool BrowserShell::Impl::peer_allowed(tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec || !peer.address().is_v4() || !peer.address().is_loopback()) return false;
  const auto bytes = peer.address().to_v4().to_bytes();
  std::uint32_t address = 0;  // network order, as the socket tables keep it
  std::memcpy(&address, bytes.data(), sizeof address);
  const auto owner = options.peer_lookup ? options.peer_lookup(address, peer.port(), port)
                                         : os::loopback_peer_uid(address, peer.port(), port);
#ifdef _WIN32
  // A peer outside the system's view (a Linux browser talking to a program
  // under Wine) has no owner to compare.
  return !owner || me.empty() || *owner == me;
#else
  return owner && *owner == me;
#endif
}

bool BrowserShell::Impl::admitted(const Request& head) const {
  const auto host_value = single_field(head, "Host");
  if (!host_value || *host_value != host_field) return false;
  const std::string_view path = path_of(text(head.target()));
  if (is_launch(path)) return head.method() == http::verb::get;
  if (!has_cookie(head, cookie_name, session)) return false;
  if (!path.starts_with(kBridgePrefix)) return head.method() == http::verb::get || head.method() == http::verb::head;
  // A bridge call: only from a page of this origin, with the field no simple
  // cross-site request can carry.
  const auto origin_value = single_field(head, "Origin");
  return head.method() == http::verb::post && origin_value && *origin_value == origin && page_id(head).has_value();
}

void BrowserShell::Impl::handle(const std::shared_ptr<Connection>& c, Request req) {
  const std::string_view path = path_of(text(req.target()));
  if (is_launch(path)) return launch_exchange(c, req);
  if (!path.starts_with(kBridgePrefix)) return serve_page(c, req);
  const PageId id = *page_id(req);
  auto w = find_any(id.label);
  if (!w) return c->send(plain(403, "Forbidden: no such window"));
  if (!w->attach(id.page)) return c->send(plain(409, "Conflict: this page has been replaced"));
  note_main();
  if (path == kEventsPath) return w->poll(c);
  if (path == kMessagePath) return message(c, *w, req);
  c->send(plain(404, "not found"));
}

void BrowserShell::Impl::launch_exchange(const std::shared_ptr<Connection>& c, const Request& req) {
  const auto code = query_value(text(req.target()), "code");
  auto it = launch_codes.end();
  if (code) {
    for (auto i = launch_codes.begin(); i != launch_codes.end(); ++i)
      if (same_secret(i->second, *code)) it = i;
  }
  auto w = it == launch_codes.end() ? nullptr : find(it->first);
  if (!w) return c->send(plain(403, "Forbidden: this address has been used"));
  launch_codes.erase(it);  // one use only
  std::string page = w->config().url;
  if (page.empty() || page.front() != '/') page.insert(page.begin(), '/');
  page += page.find('?') == std::string::npos ? "?window=" : "&window=";
  page += w->label();
  // The page is loaded by a navigation of this origin, which carries the
  // strict cookie (a redirect from a page the browser was started on may not).
  Response res = answer(200, "text/html; charset=utf-8",
                        "<!doctype html><meta http-equiv=\"refresh\" content=\"0;url=" + page + "\">");
  res.set(http::field::set_cookie, fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", cookie_name, session));
  res.set("Content-Security-Policy", page_policy());
  c->send(std::move(res));
}

void BrowserShell::Impl::serve_page(const std::shared_ptr<Connection>& c, const Request& req) {
  const auto path = decoded_path(text(req.target()));
  Response res;
  if (path && *path == kSurfacePath) {
    // The browser keeps an app window's size of its own, and a window handed
    // to a browser already running takes none from its command line: the
    // page holds its window to the size asked for.
    Json sizes = Json::object();
    {
      std::lock_guard lock(mutex);
      for (const auto& [label, w] : windows) {
        const WindowConfig& config = w->config();
        Json size{{"width", config.width}, {"height", config.height}, {"resizable", config.resizable}};
        if (config.min_width) size["min_width"] = *config.min_width;
        if (config.min_height) size["min_height"] = *config.min_height;
        sizes[label] = std::move(size);
      }
    }
    res = answer(200, "text/javascript; charset=utf-8",
                 surface_source(kept_storage, start_id, sizes, options.program_operations.contains("updater:check")));
  } else {
    const Served served = serve_path(options.pages, path);
    std::string body(reinterpret_cast<const char*>(served.body.data()), served.body.size());
    if (served.status == 200 && (*path == "/" || *path == "/index.html")) body = with_surface(body);
    res = answer(static_cast<unsigned>(served.status), served.mime, std::move(body));
  }
  res.set("Content-Security-Policy", page_policy());
  if (req.method() == http::verb::head) {
    res.content_length(res.body().size());
    res.body().clear();
  }
  c->send(std::move(res));
}

void BrowserShell::Impl::message(const std::shared_ptr<Connection>& c, BrowserWindow& w, const Request& req) {
  auto reply = std::make_shared<HttpReply>(mailbox, c);
  auto message = read_page_message(req.body());
  if (!message) return reply->reject(std::string(kUnreadable));
  const std::string& kind = message->kind;
  auto text_field = [&](const char* key) { return message->text(key); };
  nlohmann::json& args = message->args;

  if (kind == "invoke") {
    const std::string cmd = text_field("cmd");
    if (!args.is_object()) return reply->reject("invalid args for command `" + cmd + "`: expected an object");
    InvokeHandler h;
    {
      std::lock_guard lock(mutex);
      h = handler;
    }
    if (!h) return reply->reject("command " + cmd + " not found");
    IpcCall call;
    call.command = cmd;
    call.args = std::move(args);
    call.window_label = w.label();
    h(std::move(call), reply);
  } else if (kind == "op") {
    const std::string name = text_field("name");
    if (!operation_allowed(name, w.label(), true)) return reply->reject(not_allowed_text(name));
    operation(w, name, args, reply);
  } else if (kind == "ready") {
    reply->resolve("null");
    w.ready();
  } else if (kind == "closing") {
    reply->resolve("null");
    w.leave(false);
    note_main();
  } else if (kind == "confirm") {
    // The browser's own box takes Enter for OK; the host's defaults to Cancel.
    host->ask(w.label(), w.config().title, text_field("message"),
              [reply](std::optional<bool> ok) {
                // Refused, the page asks in the browser's box after all.
                if (!ok) return reply->reject("the question box could not be shown");
                reply->resolve(*ok ? "true" : "false");
              });
  } else if (kind == "storage") {
    const auto entries = args.find("entries");
    if (entries == args.end()) return reply->reject("entries required");
    if (auto s = keep_storage(*entries); !s) return reply->reject(s.error().message);
    reply->resolve("null");
  } else if (kind == "scheme" || kind == "trace") {
    reply->resolve("null");  // the browser draws its own menus and ground
  } else {
    reply->reject(std::string(kUnreadable));
  }
}

void BrowserShell::Impl::operation(BrowserWindow& w, const std::string& name, const nlohmann::json& args,
                                   const std::shared_ptr<Responder>& reply) {
  auto text_arg = [&](const char* key) -> std::optional<std::string> {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto done = [&](const Status& s) {
    if (s) return reply->resolve("null");
    reply->reject(s.error().message);
  };
  auto yes_no = [&](bool value) { reply->resolve(value ? "true" : "false"); };
  const WindowConfig& config = w.config();
  if (name == "event:listen" || name == "event:unlisten") {
    auto event = text_arg("event");
    if (!event) return reply->reject("event required");
    if (name == "event:listen")
      w.subscribe(*event);
    else
      w.unsubscribe(*event);
    return reply->resolve("null");
  }
  if (name == "shell:open") {
    auto url = text_arg("url");
    if (!url) return reply->reject("url required");
    return done(host->open_external(*url));
  }
  if (auto it = options.program_operations.find(name); it != options.program_operations.end()) {
    queue_work([this, &op = it->second, label = w.label(), args, reply] {
      const auto emit = [this, &label](std::string_view event, const Json& payload) {
        asio::post(io, [this, label, event = std::string(event), payload] {
          deliver(label, event, compact(payload), payload);
        });
      };
      auto result = op(args, emit);
      if (result)
        reply->resolve(compact(*result));
      else
        reply->reject(result.error().message);
    });
    return;
  }
  if (name == "window:close") return done(w.close());
  if (name == "window:title") return reply->resolve(json_text(config.title));
  if (name == "window:is-always-on-top") return yes_no(config.always_on_top);
  if (name == "window:is-resizable" || name == "window:is-maximizable") return yes_no(config.resizable);
  if (name == "window:is-decorated" || name == "window:is-closable" || name == "window:is-visible") return yes_no(true);
  if (name == "window:is-maximized" || name == "window:is-minimized" || name == "window:is-fullscreen")
    return yes_no(false);
  reply->reject(not_available_text(name));
}

Result<std::shared_ptr<BrowserWindow>> BrowserShell::Impl::open_window(const WindowConfig& config) {
  auto w = std::make_shared<BrowserWindow>(*this, config);
  {
    std::lock_guard lock(mutex);
    if (windows.contains(config.label)) return fail("a window with label `" + config.label + "` already exists");
    windows.emplace(config.label, w);
  }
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
  // A new address for every opening; the one before it dies unused.
  std::string code = random_hex(32);
  launch_codes[config.label] = code;
  AppWindowRequest request;
  request.label = config.label;
  request.title = config.title;
  request.url = fmt::format("{}{}/{}?code={}", origin, kLaunchPath, config.label, code);
  request.width = static_cast<int>(config.width);
  request.height = static_cast<int>(config.height);
  request.resizable = config.resizable;
  request.always_on_top = config.always_on_top;
  return host->open_app_window(request);
}

void BrowserShell::Impl::close_window(const std::string& label) {
  std::shared_ptr<BrowserWindow> w;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    if (it == windows.end()) return;
    w = it->second;
    windows.erase(it);
  }
  launch_codes.erase(label);
  w->ask_to_close();
  closing[label] = w;
  note_main();
}

void BrowserShell::Impl::window_gone(const std::string& label) {
  std::shared_ptr<BrowserWindow> w;
  bool quit = false;
  {
    std::lock_guard lock(mutex);
    if (auto it = windows.find(label); it != windows.end()) {
      w = it->second;
      windows.erase(it);
    }
    quit = label == "main" && options.quit_when_main_closes && running && !exit_code;
  }
  if (auto it = closing.find(label); it != closing.end()) {
    if (!w) w = it->second;
    closing.erase(it);
  }
  launch_codes.erase(label);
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
  if (quit) io.stop();
}

void BrowserShell::Impl::note_main() {
  auto w = find("main");
  main_connected = w && w->has_page();
}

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

void BrowserShell::Impl::read_page_state() {
  if (!options.page_state) return;
  auto text = os::read_file(*options.page_state, 1 << 20);  // a few preferences
  if (!text) return;  // the first start, or nothing kept
  const Json state = Json::parse(*text, nullptr, false);
  if (!state.is_object()) return diag("[shell] the page's kept preferences cannot be read; starting without them");
  if (auto p = state.find("port"); p != state.end() && p->is_number_unsigned()) {
    const auto wanted = p->get<std::uint64_t>();
    if (wanted > 0 && wanted <= 65535) kept_port = static_cast<std::uint16_t>(wanted);
  }
  if (auto k = state.find("storage"); k != state.end() && k->is_object()) kept_storage = *k;
}

Status BrowserShell::Impl::write_page_state() {
  if (!options.page_state) return {};
  Json state{{"port", port}};
  if (kept_storage.is_object()) state["storage"] = kept_storage;
  const auto& to = *options.page_state;
  auto part = to;
  part += ".part";
  if (auto s = os::write_file(part, state.dump(2), os::Access::owner_only, true); !s) return s;
  return os::replace_file(part, to, os::ReplaceAccess::take_new);
}

Status BrowserShell::Impl::keep_storage(const nlohmann::json& entries) {
  if (!entries.is_object()) return fail("entries must be an object of texts");
  Json kept = Json::object();
  for (const auto& [key, value] : entries.items()) {
    if (!value.is_string()) return fail("entries must be an object of texts");
    kept[key] = value;
  }
  if (compact(kept).size() > kMaxKeptStorage)
    return fail(fmt::format("the page's preferences are larger than {} KiB and are not kept", kMaxKeptStorage / 1024));
  if (kept == kept_storage) return {};
  kept_storage = std::move(kept);
  return write_page_state();
}

void BrowserShell::Impl::enqueue(PendingEvent e) {
  std::lock_guard lock(pending_mutex);
  if (pending.size() >= EventQueue::kDefaultCapacity) pending.pop_front();
  pending.push_back(std::move(e));
  if (drain_posted) return;
  drain_posted = true;
  asio::post(io, [this] { drain(); });
}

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
  for (auto& e : taken) deliver(std::move(e.label), std::move(e.event), compact(e.payload), e.payload);
  std::lock_guard lock(pending_mutex);
  if (pending.empty()) {
    drain_posted = false;
    return;
  }
  // What came meanwhile goes behind whatever else the loop has to do.
  asio::post(io, [this] { drain(); });
}

Result<std::unique_ptr<BrowserShell>> BrowserShell::open(BrowserShellOptions options) {
  if (!options.host) return fail("the browser shell needs a browser host");
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->read_page_state();
  if (auto s = impl->listen(); !s) return std::unexpected(s.error());
  if (impl->kept_port != impl->port) {
    if (auto s = impl->write_page_state(); !s) diag("[shell] " + s.error().message);
  }
  impl->mailbox->io = &impl->io;
  return std::unique_ptr<BrowserShell>(new BrowserShell(std::move(impl)));
}

BrowserShell::BrowserShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserShell::~BrowserShell() {
  // Before anything those calls use goes.
  impl_->end_work();
  {
    std::lock_guard lock(impl_->mailbox->mutex);
    impl_->mailbox->io = nullptr;
  }
  // Its open questions end (answered Cancel, to no one) while the
  // connections that wait for them can still close.
  impl_->host.reset();
  error_code ignored;
  impl_->acceptor.close(ignored);
  std::map<std::string, std::shared_ptr<BrowserWindow>, std::less<>> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->windows);
  }
  for (auto& [label, w] : left) w->drop();
  for (auto& [label, w] : impl_->closing) w->drop();
  impl_->closing.clear();
  impl_->io.stop();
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

Status BrowserShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  impl_->enqueue({std::nullopt, std::string(event), payload});
  return {};
}

Status BrowserShell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  impl_->enqueue({std::string(label), std::string(event), payload});
  return {};
}

bool BrowserShell::is_main_thread() const { return impl_->on_loop(); }

void BrowserShell::post(std::function<void()> work) { asio::post(impl_->io, std::move(work)); }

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
    go = !impl_->exit_code;
  }
  if (go) {
    auto work = asio::make_work_guard(impl_->io);
    impl_->io.run();
  }
  std::map<std::string, std::shared_ptr<BrowserWindow>, std::less<>> left;
  int code = 0;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    left = impl_->windows;
    code = impl_->exit_code.value_or(0);
  }
  // The pages still open are told to close their windows.
  impl_->io.restart();
  for (auto& [label, w] : left) w->ask_to_close();
  impl_->io.run_for(kFlushAtEnd);
  return code;
}

void BrowserShell::exit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  impl_->io.stop();
}

bool BrowserShell::main_page_connected() const { return impl_->main_connected.load(); }

void BrowserShell::set_event_observer(EventObserver observer) {
  std::lock_guard lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

std::uint16_t BrowserShell::port() const { return impl_->port; }

}  // namespace velistra::shell::browser
