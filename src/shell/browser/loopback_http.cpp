/*
 * Serves HTTP/1.1 to loopback clients, one request at a time on each connection. HttpServer binds
 * the port and makes a BeastConnection for each accepted socket; that one checks the peer, reads
 * and checks the head, reads the body and hands the request to the options' handle. The next head
 * is read when send has written the answer, so a request left unanswered holds up its connection.
 * The steps are callbacks on the Loop's io_context and share the connection's state without a
 * lock, so a connection must be used on the loop's thread alone.
 */
#include "shell/browser/loopback_http.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstring>

#include "core/http_limits.h"

namespace velistra::shell::browser {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using BeastRequest = http::request<http::string_body>;
using BeastResponse = http::response<http::string_body>;

// Beast's own string view, and ours.
std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }
beast::string_view view(std::string_view s) { return {s.data(), s.size()}; }

bool same_name(std::string_view a, std::string_view b) { return beast::iequals(view(a), view(b)); }

HttpMethod method_of(http::verb verb) {
  switch (verb) {
    case http::verb::get:
      return HttpMethod::get;
    case http::verb::head:
      return HttpMethod::head;
    case http::verb::post:
      return HttpMethod::post;
    default:
      return HttpMethod::other;
  }
}

// Copies the head into strings of its own, since Beast's views point into the parser, which gives
// up its message in on_request and is replaced for the next request.
HttpRequest plain_head(const BeastRequest& head) {
  HttpRequest out;
  out.method = method_of(head.method());
  out.target = std::string(text(head.target()));
  for (const auto& field : head) out.fields.emplace_back(text(field.name_string()), text(field.value()));
  return out;
}

BeastResponse beast_answer(HttpAnswer a) {
  BeastResponse res{static_cast<http::status>(a.status), 11};
  for (auto& [name, value] : a.fields) res.set(view(name), view(value));
  res.body() = std::move(a.body);
  if (a.head_only) {
    res.content_length(res.body().size());
    res.body().clear();
  }
  return res;
}

}  // namespace

struct Loop::Impl {
  // The hint 1 says that one thread runs the loop; other threads may still post to it.
  asio::io_context io{1};
};

Loop::Loop() : impl_(std::make_unique<Impl>()) {}
Loop::~Loop() = default;
void Loop::post(std::function<void()> work) { asio::post(impl_->io, std::move(work)); }
void Loop::run() {
  // Without the guard, run would return as soon as no handler or timer was pending.
  auto work = asio::make_work_guard(impl_->io);
  impl_->io.run();
}
void Loop::run_for(std::chrono::milliseconds d) { impl_->io.run_for(d); }
// After stop, or after a run that ran out of work, another run returns at once until this is
// called.
void Loop::restart() { impl_->io.restart(); }
void Loop::stop() { impl_->io.stop(); }

struct Timer::Impl {
  explicit Impl(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
};

Timer::Timer(Loop& loop) : impl_(std::make_unique<Impl>(loop.impl().io)) {}
Timer::~Timer() = default;

void Timer::after(std::chrono::milliseconds d, std::function<void()> fire) {
  impl_->timer.expires_after(d);
  impl_->timer.async_wait([fire = std::move(fire)](const error_code& ec) {
    // Setting the timer again or cancelling it ends the pending wait with an error, and its fire
    // is then dropped.
    if (!ec) fire();
  });
}

void Timer::cancel() { impl_->timer.cancel(); }

std::vector<std::string_view> HttpRequest::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields)
    if (same_name(n, name)) out.push_back(v);
  return out;
}

// A repeated field gives nothing even when its values agree: two Host fields come out as nullopt,
// just as none does.
std::optional<std::string_view> HttpRequest::single(std::string_view name) const {
  const auto all = values(name);
  if (all.size() != 1) return std::nullopt;
  return all.front();
}

// Setting content-type over Content-Type leaves one field, now the last one and in the new
// spelling.
void HttpAnswer::set(std::string_view name, std::string value) {
  std::erase_if(fields, [&](const auto& field) { return same_name(field.first, name); });
  fields.emplace_back(std::string(name), std::move(value));
}

HttpAnswer answer(unsigned status, std::string_view type, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.set("Content-Type", std::string(type));
  a.set("Cache-Control", "no-store");
  a.set("X-Content-Type-Options", "nosniff");
  a.set("Referrer-Policy", "no-referrer");
  a.set("X-Frame-Options", "DENY");
  a.body = std::move(body);
  return a;
}

HttpAnswer plain(unsigned status, std::string_view text) {
  return answer(status, "text/plain; charset=utf-8", std::string(text));
}

namespace {

class BeastConnection final : public Connection, public std::enable_shared_from_this<BeastConnection> {
 public:
  BeastConnection(asio::io_context& io, const HttpServerOptions& options, tcp::socket socket)
      : options_(options), socket_(std::move(socket)), timer_(io) {}

  // Apart from the constructor because send and read_head call shared_from_this, which needs a
  // shared_ptr to own the object already.
  void start() {
    if (!peer_allowed()) return refuse(403, "Forbidden");
    read_head();
  }

  void send(HttpAnswer a) override {
    // An answer that comes after the socket was closed, or while another is being written, is
    // dropped.
    if (!socket_.is_open() || writing_) return;
    if (watching_) {
      // The read that watched for a hang-up ends before the next one starts.
      watching_ = false;
      error_code ignored;
      socket_.cancel(ignored);
    }
    on_close_ = nullptr;
    writing_ = true;
    // A 403 ends the connection whoever gave it, the handler included.
    const bool keep = keep_alive_ && a.status != 403;
    BeastResponse res = beast_answer(std::move(a));
    res.keep_alive(keep);
    res.prepare_payload();
    // async_write keeps a reference to the message, not a copy, so the callback owns it until the
    // write ends.
    auto held = std::make_shared<BeastResponse>(std::move(res));
    // The body's deadline bounds the write too: if the client stops reading, the write is
    // cancelled and its error closes the connection.
    arm(options_.body_deadline);
    http::async_write(socket_, *held, [self = shared_from_this(), held](const error_code& ec, std::size_t) {
      self->writing_ = false;
      self->disarm();
      if (ec || !held->keep_alive()) return self->close();
      self->read_head();
    });
  }

  void watch(std::function<void()> gone) override {
    on_close_ = std::move(gone);
    watching_ = true;
    socket_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](const error_code& ec, std::size_t n) {
      // Bytes that arrive here belong to what the client sends next, so they stay in the buffer
      // for the next head.
      if (!ec) self->buffer_.commit(n);
      // send clears the flag before it cancels this read; the request has its answer then, and
      // gone must not run.
      if (!self->watching_) return;
      self->watching_ = false;
      if (auto gone = std::move(self->on_close_)) gone();
    });
  }

  // Runs a callback that watch left set, so closing from this side is told in the same way as a
  // hang-up. With the socket closed, a later send does nothing.
  void close() override {
    error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (auto gone = std::move(on_close_)) gone();
  }

 private:
  bool peer_allowed() {
    error_code ec;
    const tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (ec || !peer.address().is_v4() || !peer.address().is_loopback()) return false;
    const auto bytes = peer.address().to_v4().to_bytes();
    std::uint32_t address = 0;  // network order, as the socket tables keep it
    std::memcpy(&address, bytes.data(), sizeof address);
    return options_.peer_allowed(address, peer.port());
  }

  void refuse(unsigned status, std::string_view text) {
    keep_alive_ = false;
    send(plain(status, text));
  }

  // Sets the connection's one deadline, in place of the last. A wait that had already expired when
  // it was cancelled still reports no error, so each carries its generation: the first head's wait
  // gets 1, disarm makes the count 2 and the body's wait gets 3, so a late callback holding 1 is
  // ignored. On expiry the socket's pending operation is cancelled, and its own callback finds
  // timed_out_ set.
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
    // A parser reads one message, so each request gets a new one. buffer_ is kept, because it may
    // already hold the start of the next request.
    parser_.emplace();
    // The parser knows one limit for the whole head, so it gets the sum; within_limits then holds
    // each part to its own.
    parser_->header_limit(static_cast<std::uint32_t>(http_limits::kMaxHeadBytes + kMaxCookieBytes));
    parser_->body_limit(http_limits::kMaxBodyBytes);
    arm(options_.head_deadline);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_head(ec); });
  }

  // A fault of the request: said when the client sent something, else the connection just ends.
  bool failed(const error_code& ec) {
    disarm();
    if (!ec) return false;
    // Asked before the error itself: an expired deadline arrives as operation_aborted, which
    // further down would close without an answer. disarm leaves the flag alone; the next arm
    // clears it.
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
      // Beast reports a connection that ends inside a message as partial_message, not
      // end_of_stream, so a request cut short comes here.
      refuse(400, "Bad Request");
    }
    // The connection is already being answered or closed, so the caller must stop.
    return true;
  }

  // The checks come before the body is read, so a refused request's body is not waited for. Its
  // unread bytes cannot be taken for a next request, because refuse ends the connection.
  void on_head(const error_code& ec) {
    if (failed(ec)) return;
    if (!within_limits(parser_->get())) return refuse(431, "Request Header Fields Too Large");
    const auto& head = parser_->get();
    keep_alive_ = head.keep_alive();
    head_ = plain_head(head);
    if (!options_.admitted(head_)) return refuse(403, "Forbidden");
    // With no body to come, as for a usual GET, the request is complete with its head.
    if (parser_->is_done()) return on_request();
    arm(options_.body_deadline);
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& e, std::size_t) {
      if (self->failed(e)) return;
      self->on_request();
    });
  }

  void on_request() {
    HttpRequest request = std::move(head_);
    request.body = std::move(parser_->release().body());
    // No read or deadline is pending now, so the connection lives as long as someone holds the
    // pointer handed over. If it is dropped unanswered, the socket closes with it.
    options_.handle(shared_from_this(), std::move(request));
  }

  // The head's own limits, its Cookie fields apart: those are what every
  // loopback port's pages set, and have a limit of their own.
  static bool within_limits(const BeastRequest& head) {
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

  // The server's own copy, so the server must outlive its connections.
  const HttpServerOptions& options_;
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
  HttpRequest head_;
};

}  // namespace

struct HttpServer::Impl {
  Impl(Loop& l, HttpServerOptions o) : io(l.impl().io), options(std::move(o)), acceptor(io) {}
  asio::io_context& io;
  HttpServerOptions options;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;

  void accept_next() {
    acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
      // The error is tested first: when the server is destroyed, the wait ends with
      // operation_aborted after this object has gone. is_open covers a connection accepted just
      // before close.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) std::make_shared<BeastConnection>(io, options, std::move(socket))->start();
      accept_next();
    });
  }
};

HttpServer::HttpServer(Loop& loop, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(loop, std::move(options))) {}
HttpServer::~HttpServer() = default;

Status HttpServer::listen(std::optional<std::uint16_t> wanted) {
  auto& acceptor = impl_->acceptor;
  error_code ec;
  // May run twice. If 5000 is wanted but taken, the first pass leaves ec set and the acceptor
  // open; the second closes it and starts again with port 0.
  auto bind_to = [&](std::uint16_t port) {
    ec.clear();
    if (acceptor.is_open()) acceptor.close(ec);
    const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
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
  if (wanted) bind_to(*wanted);
  if (!wanted || ec) bind_to(0);
  if (ec) return fail("the page bridge cannot listen on 127.0.0.1: " + ec.message());
  // After binding port 0 only the socket knows the number, so it is read back.
  impl_->port = acceptor.local_endpoint().port();
  impl_->accept_next();
  return {};
}

std::uint16_t HttpServer::port() const { return impl_->port; }

// Ends the accepting alone; connections already made go on.
void HttpServer::close() {
  error_code ignored;
  impl_->acceptor.close(ignored);
}

}  // namespace velistra::shell::browser
