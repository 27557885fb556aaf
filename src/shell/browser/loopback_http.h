#pragma once
// The page bridge's transport: an event loop, its timers and an HTTP/1.1
// server on 127.0.0.1 that reads each request within the limits and hands
// it on. The only unit of the browser shell that includes Asio and Beast
// (slow to compile) is its .cpp; the rest see these plain types.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace velistra::shell::browser {

// Cookies that other loopback ports set arrive here too; they are not the
// client's head and are held to a limit of their own.
inline constexpr std::size_t kMaxCookieBytes = 1024 * 1024;

// One event loop, run by one thread.
class Loop {
 public:
  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Any thread.
  void post(std::function<void()> work);
  // Until `stop`, also while there is nothing to do.
  void run();
  // What is ready or becomes ready within `d`.
  void run_for(std::chrono::milliseconds d);
  void restart();
  void stop();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A one-shot timer of the loop: `fire` runs when the time comes, unless the
// timer is set again or cancelled first.
class Timer {
 public:
  explicit Timer(Loop& loop);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void after(std::chrono::milliseconds d, std::function<void()> fire);
  void cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

enum class HttpMethod { get, head, post, other };

struct HttpRequest {
  HttpMethod method = HttpMethod::other;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> fields;  // as sent, in order
  std::string body;

  // The values of the field `name` (names compare without case).
  std::vector<std::string_view> values(std::string_view name) const;
  // The field's value when it is there exactly once.
  std::optional<std::string_view> single(std::string_view name) const;
};

struct HttpAnswer {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> fields;  // in order
  std::string body;
  // An answer to HEAD: the body's length without the body.
  bool head_only = false;

  // Replaces the field's values.
  void set(std::string_view name, std::string value);
};

// Every answer of the bridge: never cached, sniffed, referred or framed.
HttpAnswer answer(unsigned status, std::string_view type, std::string body);
HttpAnswer plain(unsigned status, std::string_view text);

// One client connection: requests one after another, each answered once.
// The loop's only.
class Connection {
 public:
  virtual ~Connection() = default;
  // The answer to the request handed on; then the next request is read.
  virtual void send(HttpAnswer answer) = 0;
  void send_json(std::string envelope) { send(answer(200, "application/json", std::move(envelope))); }
  // While a request waits to be answered: `gone` runs once if the client
  // hangs up.
  virtual void watch(std::function<void()> gone) = 0;
  virtual void close() = 0;
};

struct HttpServerOptions {
  std::chrono::milliseconds head_deadline;
  std::chrono::milliseconds body_deadline;
  // A connection from 127.0.0.1 (address in network order) may go on; any
  // other is refused before this is asked.
  std::function<bool(std::uint32_t peer_address, std::uint16_t peer_port)> peer_allowed;
  // Whether a request head may go on to be served; 403 otherwise.
  std::function<bool(const HttpRequest& head)> admitted;
  std::function<void(const std::shared_ptr<Connection>& c, HttpRequest request)> handle;
};

class HttpServer {
 public:
  HttpServer(Loop& loop, HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 at `wanted` when it is free, else at a port the
  // system picks, and accepts on the loop.
  Status listen(std::optional<std::uint16_t> wanted);
  std::uint16_t port() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velistra::shell::browser
