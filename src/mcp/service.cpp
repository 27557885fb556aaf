#include "mcp/service.h"

#include <fmt/format.h>

#include "core/diag.h"
#include "mcp/token.h"
#include "storage/data_folder.h"

namespace velistra::mcp {

void McpService::start() {
  stop();
  // The token file exists before the first request can be refused for the
  // lack of it; the line names the file, never the token.
  const auto token_file = app_.storage.mcp_token_path();
  (void)mcp_token(token_file);
  if (token_file) diag(fmt::format("[MCP] アクセストークン: {}", token_file->string()));
  ServerOptions options;
  options.port = app_.state.settings.lock()->mcp_port;
  server_ = std::make_unique<McpServer>(&app_, options);
  thread_ = std::thread([this] {
    state::EventSink& events = app_.events;
    const EventEmitter emit = [&events](std::string_view event, const nlohmann::ordered_json& payload) {
      state::emit_quietly(&events, event, payload);
    };
    bind_and_serve(*server_, emit, bound_);
  });
}

void McpService::stop() {
  if (!thread_.joinable()) return;
  server_->stop();  // also ends a serve that has not begun yet
  thread_.join();
  server_.reset();
}

}  // namespace velistra::mcp
