#pragma once
// The MCP endpoint: POST "/mcp" on 127.0.0.1, JSON-RPC 2.0 bodies, with the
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
#include "mcp/endpoint.h"
#include "mcp/host.h"
#include "mcp/rate_limit.h"

namespace velistra::mcp {

struct ServerOptions {
  std::uint16_t port = 39000;  // 0: any free port (tests)
  std::size_t threads = 8;     // for tools other than wait_for_completion
  // The handshake's rate window is counted per user at the other end, so one
  // user's flood never refuses another's; the steady clock when empty.
  RateLimiter::Clock rate_clock;
  // The token check; the process token (mcp_token) when empty.
  std::function<bool(std::string_view presented)> check_token;
  // Open connections besides those held by wait_for_completion; at the limit
  // the longest-idle one makes room (one between requests, never one whose
  // request is being read), and when none is idle a new one is refused with 503.
  std::size_t max_connections = 256;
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
  // From a request's first byte to the end of its head.
  std::chrono::milliseconds head_deadline{10'000};
  // From the end of the head to the end of the body; also for writing an answer.
  std::chrono::milliseconds body_deadline{30'000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{60'000};
};

class McpServer {
 public:
  McpServer(ToolHost* host, ServerOptions options);
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Binds and listens on 127.0.0.1:<port>; gives the bound port or the
  // system's error text.
  Result<std::uint16_t> bind();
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

// Binds the server's port and serves until its stop(). A bind failure writes
// its line, emits "mcp_port_error" once and returns. `bound` hears the
// outcome before serving begins.
void bind_and_serve(McpServer& server, const EventEmitter& emit, const BindObserver& bound = {});

}  // namespace velistra::mcp
