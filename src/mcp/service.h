#pragma once
// The program's MCP server and its tools on the program's handle.
#include <memory>
#include <thread>

#include "mcp/server.h"
#include "state/app_state.h"

namespace velistra::mcp {

// The program's MCP server on a thread of its own. `start` copies `mcp_port`
// from the settings once and binds and serves it (a port that cannot be
// bound is reported by bind_and_serve and tried again until it is free); `stop` or the
// destructor ends the server, cutting long tool waits short, and joins.
class McpService {
 public:
  // `bound` hears, on the server's thread, the port it bound or why it could not.
  explicit McpService(state::AppHandle app, BindObserver bound = {}) : app_(app), bound_(std::move(bound)) {}
  ~McpService() { stop(); }
  McpService(const McpService&) = delete;
  McpService& operator=(const McpService&) = delete;

  void start();
  void stop();

 private:
  state::AppHandle app_;  // the server's tools run on it
  BindObserver bound_;
  std::unique_ptr<McpServer> server_;
  std::thread thread_;
};

}  // namespace velistra::mcp
