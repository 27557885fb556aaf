#pragma once
// The MCP endpoint: POST "/mcp" on 127.0.0.1, JSON-RPC 2.0 bodies, with the
// HTTP refusals, the cross-origin policy and a worker pool large enough that
// long wait_for_completion calls never starve other requests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "mcp/host.h"
#include "mcp/rate_limit.h"

namespace velistra::mcp {

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
inline constexpr std::string_view kShellOrigin = "velistra://localhost";

struct ServerOptions {
  std::uint16_t port = 39000;  // 0: any free port (tests)
  std::size_t threads = 64;
  RateLimiter* limiter = nullptr;  // the process-wide window when null
  // The token check; the process token (mcp_token) when empty.
  std::function<bool(std::string_view presented)> check_token;
};

class McpServer {
 public:
  McpServer(ToolHost* host, ServerOptions options);
  ~McpServer();
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Binds 127.0.0.1:<port>; gives the bound port or the system's error text.
  Result<std::uint16_t> bind();
  // Serves until stop(); false when serving failed.
  bool serve();
  // Ends serve() and cuts long tool waits short.
  void stop();
  std::uint16_t port() const;
  std::uint16_t requested_port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

using EventEmitter = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// Binds the server's port and serves until its stop(). A bind failure writes
// its line, emits "mcp_port_error" once and returns.
void bind_and_serve(McpServer& server, const EventEmitter& emit);

}  // namespace velistra::mcp
