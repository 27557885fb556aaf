#include "mcp/server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>

#include "core/diag.h"
#include "core/task_pool.h"
#include "core/os/peer.h"
#include "mcp/tools.h"
#include "mcp/token.h"
#include "state/event_names.h"

namespace velistra::mcp {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLinger{2000};
constexpr std::chrono::milliseconds kAcceptRetry{100};

// Tools that only read or set the run flags or give a fixed text: answered
// on the event loop, without the trip to the pool and back.
bool answers_at_once(std::string_view tool) {
  return tool == "get_status" || tool == "stop_playback" || tool == "get_scr_reference";
}

// The system's own text: on Windows a socket's code is a system error code,
// which only FormatMessageW knows.
std::string error_text(const error_code& ec) {
#ifdef _WIN32
  if (ec.category() == boost::system::system_category()) return win32_error_text(static_cast<unsigned long>(ec.value()));
#endif
  return ec.category() == boost::system::system_category() ? os_error_text(ec.value()) : ec.message();
}

}  // namespace

class Connection;

struct McpServer::Impl {
  const state::AppHandle* app = nullptr;
  ServerOptions options;
  RpcContext context;
  std::atomic<bool> stopping{false};
  std::uint16_t port = 0;
  bool failed = false;
  std::list<Connection*> connections;  // the event loop's thread only
  asio::io_context io{1};
  tcp::acceptor acceptor{io};   // 127.0.0.1
  tcp::acceptor acceptor6{io};  // [::1], where the system has it
  // Why [::1] could not be bound though the system has it (another program
  // listens there); empty when it is ours or the system has no IPv6.
  std::string loopback6_taken;
  std::function<void(const std::string& taken)> loopback6_heard;
  std::chrono::milliseconds loopback6_every{5000};
  asio::steady_timer loopback6_retry{io};
  std::mutex retry_mutex;
  std::condition_variable retry_wake;  // stop() ends a wait between bind attempts
  asio::steady_timer accept_retry{io};
  // Connections accepted while nothing could make room at once, at most one
  // per listener (its accepting waits): admitted when room frees. Meanwhile
  // every answer closes its connection, so a kept-alive client hears that
  // its connection goes before it would reuse it.
  struct Parked {
    tcp::socket socket;
    tcp::acceptor* from;
    SteadyClock::time_point since;
  };
  std::list<Parked> parked;
  bool room_wanted = false;  // one of them waits for an answer to close its connection
  asio::steady_timer park_timer{io};
  bool retry_posted = false;
  std::unique_ptr<core::TaskPool> pool;  // the tools' threads

  // The handshake's rate windows, one per user at the other end (a flood
  // from one user never refuses another's handshake); the event loop's only.
  std::map<std::optional<os::PeerUser>, std::unique_ptr<RateLimiter>> windows;

  void accept_next(tcp::acceptor& from);
  // False when the socket had to be parked.
  bool admit(tcp::socket& socket, tcp::acceptor& from, SteadyClock::time_point since);
  void room_changed();
  void retry_parked();
  // Binds [::1]:port; "" when it is ours or the system has none.
  std::string bind_loopback6();
  void retry_loopback6();
  RateLimiter& window_of_peer(const tcp::socket& socket) {
    std::optional<os::PeerUser> uid;
    error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (!ec && peer.address().is_v4())
      uid = os::loopback_peer_uid(htonl(peer.address().to_v4().to_uint()), peer.port(), port);
    else if (!ec)
      uid = os::loopback_peer_uid(peer.address().to_v6().to_bytes(), peer.port(), port);
    auto& window = windows[uid];
    if (!window) {
      window = options.rate_clock ? std::make_unique<RateLimiter>(options.rate_clock) : std::make_unique<RateLimiter>();
    }
    return *window;
  }
};

// One client connection: reads requests one after another (kept alive),
// answers each with a single write, and keeps one deadline at a time.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Phase { Idle, Head, Body, Busy, Writing, Closing };

  Connection(McpServer::Impl& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), timer_(server.io) {}
  ~Connection() { unregister(); }

  Phase phase() const { return phase_; }
  SteadyClock::time_point since() const { return since_; }
  // Has shown the token in a request head.
  bool proven() const { return proven_; }
  // Held by wait_for_completion: counts towards no limit.
  bool waiting() const { return waiting_; }
  // May be closed at once to make room: without the token and not being
  // served (between requests, reading one, or writing to a client that does
  // not read its answer). A client that showed the token was told it may
  // keep its connection: that one goes only with an answer that says so.
  bool evictable() const {
    return !proven_ &&
           (phase_ == Phase::Idle || phase_ == Phase::Head || phase_ == Phase::Body || phase_ == Phase::Writing);
  }
  // Without the token and still within its grace since it was accepted.
  bool young(SteadyClock::time_point now) const { return !proven_ && now < grace_end(); }
  SteadyClock::time_point grace_end() const {
    return admitted_ + (spoken_ ? server_.options.unproven_grace : server_.options.silent_grace);
  }

  void start() {
    admitted_ = SteadyClock::now();
    registered_ = true;
    position_ = server_.connections.insert(server_.connections.end(), this);
    enter_idle();
    read_more();
  }

  // At the limit with nothing to make room: say so and go.
  void refuse() {
    HttpAnswer answer = plain_answer(503, "Service Unavailable: too many open connections");
    answer.close = true;
    write(std::move(answer), false);
  }

  void close() {
    unregister();
    phase_ = Phase::Closing;
    error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

 private:
  void unregister() {
    if (!registered_) return;
    registered_ = false;
    server_.connections.erase(position_);
    server_.room_changed();
  }

  void enter_idle() {
    phase_ = Phase::Idle;
    waiting_ = false;
    since_ = SteadyClock::now();
    reader_.reset();
    head_.reset();
    arm(server_.options.idle_timeout);
  }

  void arm(std::chrono::milliseconds d) {
    timer_.expires_after(d);
    timer_.async_wait([self = shared_from_this(), generation = ++timer_generation_](const error_code& ec) {
      if (!ec && generation == self->timer_generation_) self->on_deadline();
    });
  }

  void disarm() {
    ++timer_generation_;
    timer_.cancel();
  }

  void on_deadline() {
    switch (phase_) {
      case Phase::Head:
      case Phase::Body: {
        HttpAnswer answer = plain_answer(408, "Request Timeout: the request took too long to arrive");
        write(std::move(answer), false);
        break;
      }
      case Phase::Busy: break;
      default: close();
    }
  }

  void read_more() {
    if (reading_ || !socket_.is_open()) return;
    reading_ = true;
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const error_code& ec, std::size_t n) {
      self->reading_ = false;
      self->on_read(ec, n);
    });
  }

  void on_read(const error_code& ec, std::size_t n) {
    if (ec) return close();
    if (phase_ == Phase::Closing) return read_more();  // draining before the close
    input_.append(chunk_.data(), n);
    spoken_ = true;
    if (phase_ == Phase::Idle || phase_ == Phase::Head || phase_ == Phase::Body) process();
  }

  HttpAnswer unproven_refusal() {
    HttpAnswer answer = rpc_http_answer(auth_refusal(), *head_);
    answer.close = true;
    return answer;
  }

  HttpAnswer fault_answer(HttpFault fault) {
    // A refusal that was already decided wins over what the body did.
    if (head_ && head_->refusal) return *head_->refusal;
    if (fault == HttpFault::BodyTooLarge && head_ && !proven_) return unproven_refusal();
    switch (fault) {
      case HttpFault::HeadTooLarge:
        return plain_answer(431, fmt::format("Request Header Fields Too Large: at most {} bytes and {} fields",
                                             kMaxHeadBytes, kMaxHeaderFields));
      case HttpFault::BodyTooLarge: {
        HttpAnswer a = plain_answer(413, "Failed to buffer the request body: length limit exceeded");
        if (head_) a.headers.insert(a.headers.end(), head_->cors.begin(), head_->cors.end());
        return a;
      }
      default: return plain_answer(400, "Bad Request: the request is not HTTP/1.1");
    }
  }

  void process() {
    while (true) {
      input_.erase(0, reader_.feed(input_));
      switch (reader_.state()) {
        case HttpRequestReader::State::NeedMore:
          if (phase_ == Phase::Idle && reader_.started()) {
            phase_ = Phase::Head;
            since_ = SteadyClock::now();
            arm(server_.options.head_deadline);
          }
          return read_more();
        case HttpRequestReader::State::Failed: return write(fault_answer(reader_.fault()), false);
        case HttpRequestReader::State::HeadDone: {
          const HttpRequest& req = reader_.request();
          head_ = check_head(req, server_.port);
          // Refused at its head: answered without reading a body, and closed
          // when one was on its way.
          if (head_->refusal) {
            if (req.has_body) return write(*head_->refusal, false);
            reader_.read_body(false);
            continue;
          }
          std::size_t limit = kMaxBodyBytes;
          if (server_.context.check_token(head_->token)) {
            if (!proven_) server_.room_changed();
            proven_ = true;
          } else {
            // Without the token only the handshake is served, and its body is small.
            limit = server_.options.max_unproven_body;
            if (req.content_length && *req.content_length > limit) return write(unproven_refusal(), false);
          }
          reader_.read_body(true, limit);
          if (reader_.state() == HttpRequestReader::State::NeedMore) {
            phase_ = Phase::Body;
            arm(server_.options.body_deadline);
            if (req.expects_continue) return write_continue();
          }
          continue;
        }
        case HttpRequestReader::State::Done: return on_request(reader_.take());
      }
    }
  }

  void write_continue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](const error_code& ec, std::size_t) {
                        if (ec) return self->close();
                        self->process();
                      });
  }

  void on_request(HttpRequest req) {
    keep_alive_ = req.keep_alive;
    if (head_->refusal) return write(*head_->refusal, keep_alive_);
    RpcContext context = server_.context;
    // Looking up the peer costs a read of the socket table: only for a handshake.
    context.check_rate = [this] {
      if (!limiter_) limiter_ = &server_.window_of_peer(socket_);
      return limiter_->check();
    };
    BodyCheck body = check_body(context, *head_, req.body);
    if (body.answer) return write(std::move(*body.answer), keep_alive_);
    phase_ = Phase::Busy;
    disarm();
    if (body.call->name == "wait_for_completion") {
      waiting_ = true;
      auto wait = std::make_shared<CompletionWait>(*server_.app, body.call->arguments);
      auto timer = std::make_shared<asio::steady_timer>(server_.io);
      return step_wait(std::move(*body.call), std::move(wait), std::move(timer));
    }
    if (answers_at_once(body.call->name)) {
      return finish_call(*body.call,
                         call_tool(*server_.app, body.call->name, body.call->arguments, &server_.stopping));
    }
    server_.pool->submit([self = shared_from_this(), call = std::move(*body.call)]() mutable {
      Result<nlohmann::json> outcome =
          call_tool(*self->server_.app, call.name, call.arguments, &self->server_.stopping);
      // Handed back whole, so the connection is released on its own thread.
      asio::io_context& io = self->server_.io;
      asio::post(io, [self = std::move(self), call = std::move(call), outcome = std::move(outcome)] {
        self->finish_call(call, outcome);
      });
    });
  }

  void step_wait(ToolCall call, std::shared_ptr<CompletionWait> wait, std::shared_ptr<asio::steady_timer> timer) {
    if (!socket_.is_open()) return;
    auto step = wait->check(server_.stopping.load());
    if (auto* answer = std::get_if<nlohmann::json>(&step)) return finish_call(call, *answer);
    timer->expires_after(std::get<std::chrono::milliseconds>(step));
    timer->async_wait([self = shared_from_this(), call = std::move(call), wait = std::move(wait),
                       timer](const error_code& ec) mutable {
      if (ec) return;
      self->step_wait(std::move(call), std::move(wait), std::move(timer));
    });
  }

  void finish_call(const ToolCall& call, const Result<nlohmann::json>& outcome) {
    if (!socket_.is_open()) return;
    write(rpc_http_answer(answer_tool_call(call, outcome), *head_), keep_alive_);
  }

  void write(HttpAnswer answer, bool keep_alive) {
    // One waits for room: this connection makes it, and its answer says so.
    keep_alive = keep_alive && !answer.close && !server_.stopping && !(server_.room_wanted && !waiting_);
    output_ = serialize_answer(answer, keep_alive);
    phase_ = Phase::Writing;
    arm(server_.options.body_deadline);
    asio::async_write(socket_, asio::buffer(output_),
                      [self = shared_from_this(), keep_alive](const error_code& ec, std::size_t) {
                        if (ec) return self->close();
                        if (!keep_alive) return self->linger();
                        self->enter_idle();
                        if (!self->input_.empty()) return self->process();
                        self->read_more();
                      });
  }

  // Closing with unread bytes on the way would reset the connection and
  // could take the answer with it: stop sending, read what is left, then close.
  void linger() {
    unregister();
    phase_ = Phase::Closing;
    input_.clear();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(kLinger);
    read_more();
  }

  McpServer::Impl& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  Phase phase_ = Phase::Idle;
  SteadyClock::time_point since_{};
  SteadyClock::time_point admitted_{};
  bool spoken_ = false;  // has sent a byte
  bool registered_ = false;
  bool proven_ = false;
  bool waiting_ = false;
  RateLimiter* limiter_ = nullptr;
  std::list<Connection*>::iterator position_{};
  bool reading_ = false;
  bool keep_alive_ = true;
  std::array<char, 64 * 1024> chunk_{};
  std::string input_;
  std::string output_;
  HttpRequestReader reader_;
  std::optional<HeadCheck> head_;
};

void McpServer::Impl::accept_next(tcp::acceptor& from) {
#ifdef _WIN32
  // Asio's wait for a listener is a receive on Windows, which a listening
  // socket never completes: AcceptEx through async_accept instead. The
  // accepted socket is kept from child processes as the listener is.
  auto accepted = [this, &from](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopping) return;
    if (ec == asio::error::connection_aborted) return accept_next(from);
    if (!ec)
      SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket.native_handle())), HANDLE_FLAG_INHERIT,
                           0);
#else
  // Asio accepts without close-on-exec: accept4 here, so that no child
  // process (a dialog, the web engine's) holds a connection or its token.
  auto accepted = [this, &from](error_code ec) {
    if (ec == asio::error::operation_aborted || stopping) return;
    tcp::socket socket(io);
    if (!ec) {
      const int fd = ::accept4(from.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR))
        return accept_next(from);
      if (fd < 0)
        ec = error_code(errno, boost::system::system_category());
      else
        socket.assign(from.local_endpoint().protocol(), fd, ec);
    }
#endif
    if (ec) {
      // Out of descriptors or the like: try again shortly rather than spin.
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this, &from](const error_code& wait_ec) {
        if (!wait_ec) accept_next(from);
      });
      return;
    }
    if (admit(socket, from, SteadyClock::now())) accept_next(from);
  };
#ifdef _WIN32
  from.async_accept(io, accepted);
#else
  from.async_wait(tcp::acceptor::wait_read, accepted);
#endif
}

bool McpServer::Impl::admit(tcp::socket& socket, tcp::acceptor& from, SteadyClock::time_point since) {
  error_code ignored;
  // Answers go out at once instead of waiting for the client's delayed ACK.
  socket.set_option(tcp::no_delay(true), ignored);
  std::size_t counted = 0, unproven = 0;
  const auto now = SteadyClock::now();
  bool any_young = false;
  for (const Connection* c : connections) {
    if (c->waiting()) continue;
    ++counted;
    if (!c->proven()) ++unproven;
    any_young = any_young || c->young(now);
  }
  // The oldest that may make room at once; never one still in its grace.
  auto make_room = [&] {
    Connection* victim = nullptr;
    for (Connection* c : connections) {
      if (c->waiting() || !c->evictable() || c->young(now)) continue;
      if (!victim || c->since() < victim->since()) victim = c;
    }
    if (victim) victim->close();
    return victim != nullptr;
  };
  const bool no_room = counted >= options.max_connections;
  if ((no_room || unproven >= options.max_unproven) && !make_room()) {
    // Room comes when a young one shows the token, ends or its grace is
    // over, or when the next answer of a kept-alive one closes it.
    const bool answers_make_room = no_room && counted > unproven;
    if (any_young || (answers_make_room && now - since < options.room_wait)) {
      room_wanted = room_wanted || answers_make_room;
      parked.push_back(Parked{std::move(socket), &from, since});
      auto wake = since + options.room_wait;
      for (const Parked& p : parked) wake = std::min(wake, p.since + options.room_wait);
      for (Connection* c : connections)
        if (c->young(now)) wake = std::min(wake, c->grace_end());
      park_timer.expires_at(wake);
      park_timer.async_wait([this](const error_code& ec) {
        if (!ec) retry_parked();
      });
      return false;
    }
    std::make_shared<Connection>(*this, std::move(socket))->refuse();
    return true;
  }
  std::make_shared<Connection>(*this, std::move(socket))->start();
  return true;
}

void McpServer::Impl::room_changed() {
  if (parked.empty() || retry_posted || stopping) return;
  retry_posted = true;
  asio::post(io, [this] {
    retry_posted = false;
    retry_parked();
  });
}

void McpServer::Impl::retry_parked() {
  if (parked.empty() || stopping) return;
  std::list<Parked> waiting = std::move(parked);
  parked.clear();
  room_wanted = false;
  park_timer.cancel();
  for (Parked& p : waiting)
    if (admit(p.socket, *p.from, p.since)) accept_next(*p.from);
}

McpServer::McpServer(const state::AppHandle* app, ServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& im = *impl_;
  im.app = app;
  im.options = std::move(options);
  im.context.app = app;
  im.context.check_token =
      im.options.check_token
          ? im.options.check_token
          : std::function<bool(std::string_view)>([](std::string_view p) { return check_mcp_token(p); });
  im.context.stopping = &im.stopping;
  im.pool = std::make_unique<core::TaskPool>(im.options.threads);
}

McpServer::~McpServer() {
  stop();
  // Tools still running see the stop and queued ones run; their answers are
  // dropped with the loop.
  impl_->pool->join();
}

namespace {

error_code open_listener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  error_code ec;
#ifdef _WIN32
  // Not inherited by child processes; SO_EXCLUSIVEADDRUSE, since Windows'
  // SO_REUSEADDR would let a second instance bind the same port and take
  // over the requests.
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    const SOCKET native = acceptor.native_handle();
    SetHandleInformation(reinterpret_cast<HANDLE>(native), HANDLE_FLAG_INHERIT, 0);
    const BOOL on = TRUE;
    if (::setsockopt(native, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
      ec = error_code(WSAGetLastError(), boost::system::system_category());
  }
#else
  // Opened here with close-on-exec, which Asio's own open leaves out.
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return error_code(errno, boost::system::system_category());
  acceptor.assign(endpoint.protocol(), fd, ec);
  // SO_REUSEADDR only: with SO_REUSEPORT a second instance would bind the same
  // port and silently share the requests.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(1024, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace

std::size_t default_max_connections() {
  constexpr std::size_t kMost = 1024;
#ifdef _WIN32
  return kMost;
#else
  constexpr std::size_t kLeast = 64;
  // The stores, the display, the web engine and the tools' children keep
  // well under this many.
  constexpr std::size_t kOwnDescriptors = 256;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  const auto budget = static_cast<std::size_t>(limit.rlim_cur);
  return std::clamp(budget > kOwnDescriptors ? budget - kOwnDescriptors : 0, kLeast, kMost);
#endif
}

std::string McpServer::Impl::bind_loopback6() {
  if (acceptor6.is_open()) return {};
  const error_code ec = open_listener(acceptor6, tcp::endpoint(asio::ip::address_v6::loopback(), port));
  if (!ec) return {};
  // Anything but a holder means the system has no IPv6 loopback.
  if (ec != asio::error::address_in_use && ec != asio::error::access_denied) return {};
  return error_text(ec);
}

void McpServer::Impl::retry_loopback6() {
  if (loopback6_taken.empty() || stopping) return;
  loopback6_retry.expires_after(loopback6_every);
  loopback6_retry.async_wait([this](const error_code& ec) {
    if (ec || stopping) return;
    const std::string taken = bind_loopback6();
    if (taken.empty()) accept_next(acceptor6);
    if (taken != loopback6_taken && loopback6_heard) loopback6_heard(taken);
    loopback6_taken = taken;
    retry_loopback6();
  });
}

Result<std::uint16_t> McpServer::bind() {
  Impl& im = *impl_;
  if (!im.acceptor.is_open()) {
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), im.options.port);
    if (const error_code ec = open_listener(im.acceptor, endpoint)) return fail(error_text(ec));
    error_code ignored;
    im.port = im.acceptor.local_endpoint(ignored).port();
  }
  // The same port on [::1]: a client whose "localhost" is ::1 reaches us,
  // and no other program can listen there in our place.
  im.loopback6_taken = im.bind_loopback6();
  return im.port;
}

std::string McpServer::loopback6_taken() const { return impl_->loopback6_taken; }

void McpServer::watch_loopback6(std::chrono::milliseconds retry, std::function<void(const std::string& taken)> heard) {
  impl_->loopback6_every = retry;
  impl_->loopback6_heard = std::move(heard);
}

bool McpServer::pause_before_retry(std::chrono::milliseconds pause) {
  Impl& im = *impl_;
  std::unique_lock lock(im.retry_mutex);
  return !im.retry_wake.wait_for(lock, pause, [&] { return im.stopping.load(); });
}

bool McpServer::serve() {
  Impl& im = *impl_;
  if (!im.acceptor.is_open()) return false;
  im.accept_next(im.acceptor);
  if (im.acceptor6.is_open()) im.accept_next(im.acceptor6);
  im.retry_loopback6();
  error_code ec;
  im.io.run(ec);
  return !ec && !im.failed;
}

void McpServer::stop() {
  Impl& im = *impl_;
  {
    std::lock_guard lock(im.retry_mutex);
    im.stopping = true;
  }
  im.retry_wake.notify_all();
  im.io.stop();
}

std::uint16_t McpServer::port() const { return impl_->port; }
std::uint16_t McpServer::requested_port() const { return impl_->options.port; }

void bind_and_serve(McpServer& server, const EventEmitter& emit, const BindObserver& observer,
                    std::chrono::milliseconds retry) {
  const std::uint16_t port = server.requested_port();
  // What "mcp_port_error" said last: a retry that finds the same repeats nothing.
  std::string reported;
  auto report = [&](const std::string& line, const std::string& message) {
    if (message == reported) return false;
    reported = message;
    diag(line);
    if (emit) emit(state::events::mcp_port_error, nlohmann::ordered_json(message));
    return true;
  };
  auto bound = server.bind();
  while (!bound) {
    // A program that listens there would receive the agents' requests, and
    // the token in their URLs: say who it is.
    std::string holder;
    if (auto uid = os::listener_uid(port, os::AddressFamily::ipv4)) {
      holder = fmt::format(
          "ポート{}は別のプログラム（ユーザー: "
          "{}"
          "）が待ち受けています。エージェントのトークンがそのプログラムに渡るため、このポートのURLで接続しないでくださ"
          "い。",
          port, os::user_name(*uid));
    }
    const std::string message = fmt::format(
        "MCPサーバーのポート{}"
        "が使用中です。別のアプリが占有している可能性があります。設定からポートを変更してvelistraを再起動してください。"
        "{}",
        port, holder);
    if (report(fmt::format("[MCP] ポート{}のバインドに失敗しました: {}{}", port, bound.error().message,
                           holder.empty() ? "" : "。" + holder),
               message) &&
        observer)
      observer(bound);
    // Tried again until the port comes free.
    if (!server.pause_before_retry(retry)) return;
    bound = server.bind();
  }
  if (observer) observer(bound);
  // The port actually bound: a setting of 0 leaves the choice to the system.
  diag(fmt::format("[MCP] サーバー起動: http://127.0.0.1:{}/mcp", *bound));
  const std::uint16_t at = *bound;
  auto loopback6 = [&report, &reported, at](const std::string& taken) {
    if (taken.empty()) {
      diag(fmt::format("[MCP] [::1]:{}でも待ち受けます", at));
      reported.clear();
      return;
    }
    // Named as the IPv4 holder is: the user may know that program.
    const auto uid = os::listener_uid(at, os::AddressFamily::ipv6);
    const std::string who = uid ? fmt::format("（ユーザー: {}）", os::user_name(*uid)) : "";
    report(fmt::format("[MCP] [::1]:{}のバインドに失敗しました: {}{}", at, taken, who),
           fmt::format("MCPサーバーのポート{0}は [::1]:{0} "
                       "で別のプログラム{1}が待ち受けています。localhost が ::1 "
                       "になるエージェントのトークンはそのプログラムに渡るため、URL には 127.0.0.1 を使ってください。",
                       at, who));
  };
  if (!server.loopback6_taken().empty()) loopback6(server.loopback6_taken());
  server.watch_loopback6(retry, loopback6);
  if (!server.serve()) diag("[MCP] サーバーエラー: the listening socket failed");
}

}  // namespace velistra::mcp
