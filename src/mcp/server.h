#pragma once
// The MCP endpoint: POST "/mcp" on 127.0.0.1 and [::1], JSON-RPC 2.0 bodies, with the
// HTTP refusals and the cross-origin policy (endpoint.h). Connections are
// served by one event loop: an idle or slow client holds no thread, a
// request head has a deadline, and wait_for_completion waits on a timer.
// Other tools run on a small pool of their own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/http_limits.h"
#include "mcp/endpoint.h"
#include "mcp/rate_limit.h"
#include "state/app_state.h"

namespace velistra::mcp {

// What the descriptor limit leaves for connections after the program's own
// files, windows and children, between 64 and 1024.
std::size_t default_max_connections();

struct ServerOptions {
  std::uint16_t port = 39000;  // 0: any free port (tests)
  std::size_t threads = 8;     // for tools other than wait_for_completion
  // The handshake's rate window is counted per user at the other end, so one
  // user's flood never refuses another's; the steady clock when empty.
  RateLimiter::Clock rate_clock;
  // The token check; the process token (mcp_token) when empty.
  std::function<bool(std::string_view presented)> check_token;
  // Open connections besides those held by wait_for_completion. At the limit
  // the oldest one without the token that is not being served makes room.
  // When there is none, the new one waits (at most room_wait) while every
  // answer says "Connection: close" and ends its connection, so that a
  // kept-alive client is told before it would reuse it; then it is refused
  // with 503. As many as the process's descriptors allow, up to 1024.
  std::size_t max_connections = default_max_connections();
  std::chrono::milliseconds room_wait{10'000};
  // Connections that have not yet shown the token (every new one) have a
  // share of their own: at its limit the oldest of them makes room, so that
  // a flood of them never turns away a client that holds the token. Their
  // bodies are at most max_unproven_body bytes (the handshake's are small);
  // a longer one is refused at its head.
  std::size_t max_unproven = 64;
  std::size_t max_unproven_body = 64 * 1024;
  // A new connection is not closed to make room before it has had this long
  // to show the token: a burst of new clients waits in the listen queue
  // instead of closing each other's connections before their requests arrive.
  std::chrono::milliseconds unproven_grace{250};
  // The grace of one that has sent nothing yet: in a burst, a client may be
  // slow to write its first request, while one that sent a request without
  // the token has shown what it is.
  std::chrono::milliseconds silent_grace{500};
  // From a request's first byte to the end of its head.
  std::chrono::milliseconds head_deadline = http_limits::kHeadDeadline;
  // From the end of the head to the end of the body; also for writing an answer.
  std::chrono::milliseconds body_deadline = http_limits::kBodyDeadline;
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{60'000};
};

class McpServer {
 public:
  // The tools run on `app`, which outlives the server (null: no tools).
  McpServer(const state::AppHandle* app, ServerOptions options);
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Binds and listens on 127.0.0.1:<port>, and on [::1] at the same port
  // where the system has it; gives the bound port or 127.0.0.1's error text.
  // Again after a failure: tries anew.
  Result<std::uint16_t> bind();
  // Why [::1] could not be bound though the system has IPv6 (another program
  // listens there, and a client whose "localhost" is ::1 would reach it);
  // empty when it is ours or the system has none. Read after bind().
  std::string loopback6_taken() const;
  // While serving, a taken [::1] is tried again every `retry`; `heard` hears,
  // on the serving thread, each change (empty: it is ours now).
  void watch_loopback6(std::chrono::milliseconds retry, std::function<void(const std::string& taken)> heard);
  // Waits `pause` between bind attempts; false when stop() came meanwhile.
  bool pause_before_retry(std::chrono::milliseconds pause);
  // Serves until stop(); false when serving failed.
  bool serve();
  // Ends serve() and cuts long tool waits short. Safe from any thread, also
  // before serve() has started.
  void stop();
  std::uint16_t port() const;
  std::uint16_t requested_port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

using EventEmitter = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// Hears how the bind went: the bound port, or why there is none.
using BindObserver = std::function<void(const Result<std::uint16_t>& bound)>;

// Binds the server's port and serves until its stop(). A port that cannot be
// bound is tried again every `retry` until it comes free; its line is
// written and "mcp_port_error" emitted when the failure is new or its text
// changes. A taken [::1] side is written and emitted the same way. `bound`
// hears each new outcome (a failure, then the port once bound).
void bind_and_serve(McpServer& server, const EventEmitter& emit, const BindObserver& bound = {},
                    std::chrono::milliseconds retry = std::chrono::seconds(5));

}  // namespace velistra::mcp
