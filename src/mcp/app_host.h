#pragma once
// The MCP tools on the real program: the stores of the handle's data folder,
// the script parser, the screen of the platform, and the application state's
// run flags and starters.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "state/app_state.h"
#include "mcp/host.h"
#include "mcp/server.h"

namespace velistra::mcp {

class AppToolHost final : public ToolHost, public RunControl {
 public:
  explicit AppToolHost(state::AppHandle app) : app_(app) {}

  Result<std::vector<IndexEntry>> load_index(ItemKind kind) override;
  Result<storage::MacroData> load_macro(const std::string& id) override;
  Result<storage::ScriptData> load_script(const std::string& id) override;
  Result<std::string> create_script(const std::string& name, const std::string& content) override;
  Status update_script_content(const storage::ScriptData& script, const std::string& content) override;
  Status delete_item(ItemKind kind, const std::string& id) override;
  Result<std::vector<LogLine>> load_execution_log() override;
  Result<std::vector<ImageEntry>> list_template_images() override;
  ParsedScript parse_script(const std::string& content) override;
  std::string macro_to_script(const storage::MacroData& macro) override;
  std::string vk_to_key_name(std::uint32_t vk) override;
  Result<RgbaImage> capture_primary_screen() override;
  RunControl& runs() override { return *this; }
  platform::Clock& clock() override { return app_.platform.clock; }

  bool recording_active() override;
  bool player_running() override;
  bool script_running() override;
  std::uint64_t player_claims() override;
  std::uint64_t script_claims() override;
  void stop_runs() override;
  bool start_playback(const storage::MacroData& macro, double speed, std::uint32_t loop_count) override;
  bool start_script_run(const storage::ScriptData& script, script::CommandList commands, double speed,
                        std::uint32_t loop_count) override;

 private:
  // The kinds' stores, which load_index and delete_item pick between.
  Result<std::vector<IndexEntry>> load_macro_index();
  Result<std::vector<IndexEntry>> load_script_index();
  Status delete_macro(const std::string& id);
  Status delete_script(const std::string& id);

  state::AppHandle app_;
};

// The program's MCP server on a thread of its own. `start` copies `mcp_port`
// from the settings once and binds and serves it (a port that cannot be
// bound is reported by bind_and_serve and tried again until it is free); `stop` or the
// destructor ends the server, cutting long tool waits short, and joins.
class McpService {
 public:
  // `bound` hears, on the server's thread, the port it bound or why it could not.
  explicit McpService(state::AppHandle app, BindObserver bound = {})
      : app_(app), host_(app), bound_(std::move(bound)) {}
  ~McpService() { stop(); }
  McpService(const McpService&) = delete;
  McpService& operator=(const McpService&) = delete;

  void start();
  void stop();

 private:
  state::AppHandle app_;
  AppToolHost host_;
  BindObserver bound_;
  std::unique_ptr<McpServer> server_;
  std::thread thread_;
};

}  // namespace velistra::mcp
