/*
 * Gives the MCP server its access to the running program and runs that server on a thread of its
 * own. AppToolHost turns tool requests into calls on the storage, the script parser, the engine
 * and the shared run state, and reshapes store records into the entries the tools use. McpService
 * owns the server and its thread: start ends an earlier server, asks for the token and then serves
 * with host_ behind the tools, and stop joins the thread before it destroys the server.
 */
#include "mcp/app_host.h"

#include <fmt/format.h>

#include "core/diag.h"
#include "engine/player.h"
#include "engine/capture.h"
#include "script/executor/store_library.h"
#include "script/macro_to_script.h"
#include "script/parser/parser.h"
#include "script/runs.h"
#include "storage/data_folder.h"
#include "mcp/token.h"

namespace velistra::mcp {

Result<std::vector<IndexEntry>> AppToolHost::load_index(ItemKind kind) {
  return kind == ItemKind::Macro ? load_macro_index() : load_script_index();
}

Result<std::vector<IndexEntry>> AppToolHost::load_macro_index() {
  auto index = app_.storage.macros().load_index();
  if (!index) return std::unexpected(index.error());
  std::vector<IndexEntry> out;
  out.reserve(index->size());
  // The index is this call's own result, so its strings are moved out, not copied.
  for (auto& m : *index) out.push_back(IndexEntry{std::move(m.id), std::move(m.name), m.event_count});
  return out;
}

Result<storage::MacroData> AppToolHost::load_macro(const std::string& id) {
  return app_.storage.macros().load_file(id);
}

Result<std::vector<IndexEntry>> AppToolHost::load_script_index() {
  auto index = app_.storage.scripts().load_index();
  if (!index) return std::unexpected(index.error());
  std::vector<IndexEntry> out;
  out.reserve(index->size());
  // The event count is given for macros only; here it is left out.
  for (auto& s : *index) out.push_back(IndexEntry{std::move(s.id), std::move(s.name)});
  return out;
}

Result<storage::ScriptData> AppToolHost::load_script(const std::string& id) {
  return app_.storage.scripts().load_file(id);
}

Result<std::string> AppToolHost::create_script(const std::string& name, const std::string& content) {
  storage::ScriptData script = storage::new_script_data(name, content);
  if (auto saved = app_.storage.scripts().save_file(script); !saved) return std::unexpected(saved.error());
  // The id comes from new_script_data and is handed out only once the file is saved.
  return script.id;
}

Status AppToolHost::update_script_content(const storage::ScriptData& script, const std::string& content) {
  // Under the store's lock, so that a rename or move made meanwhile is kept.
  auto updated = app_.storage.scripts().update_file(script.id, [&](storage::ScriptData& data) -> Status {
    // The script argument supplies just the id; its other fields, which may be older than the
    // stored ones, are not written back.
    data.content = content;
    return {};
  });
  if (!updated) return std::unexpected(updated.error());
  return {};
}

Status AppToolHost::delete_item(ItemKind kind, const std::string& id) {
  return kind == ItemKind::Macro ? delete_macro(id) : delete_script(id);
}

Status AppToolHost::delete_macro(const std::string& id) { return app_.storage.macros().delete_file(id); }
Status AppToolHost::delete_script(const std::string& id) { return app_.storage.scripts().delete_file(id); }

Result<std::vector<LogLine>> AppToolHost::load_execution_log() {
  auto log = app_.storage.log().load();
  if (!log) return std::unexpected(log.error());
  std::vector<LogLine> out;
  out.reserve(log->size());
  for (auto& e : *log) {
    out.push_back(LogLine{std::move(e.name), std::move(e.target_type), std::move(e.started_at), std::move(e.status)});
  }
  return out;
}

Result<std::vector<ImageEntry>> AppToolHost::list_template_images() {
  auto images = app_.storage.images().list();
  if (!images) return std::unexpected(images.error());
  std::vector<ImageEntry> out;
  out.reserve(images->size());
  for (auto& i : *images) out.push_back(ImageEntry{std::move(i.name), std::move(i.filename)});
  return out;
}

// A syntax error is an ordinary outcome, not a failed Result: it fills error_lines and leaves
// commands as constructed.
ParsedScript AppToolHost::parse_script(const std::string& content) {
  ParsedScript parsed;
  auto result = script::parse_script(content);
  if (result) {
    parsed.commands = std::move(*result);
  } else {
    parsed.error_lines = script::format_parse_error_lines(result.error());
  }
  return parsed;
}

std::string AppToolHost::macro_to_script(const storage::MacroData& macro) {
  return script::convert_macro_to_script(macro);
}

std::string AppToolHost::vk_to_key_name(std::uint32_t vk) { return script::vk_to_key_name(vk); }

Result<RgbaImage> AppToolHost::capture_primary_screen() { return engine::capture_primary_screen(app_.platform.screen); }

// Each of these getters is a separate load, so two of them together are no snapshot: a run can
// start or end in between.
bool AppToolHost::recording_active() { return app_.state.recorder.active.load(); }
bool AppToolHost::player_running() { return app_.state.player.running.load(); }
bool AppToolHost::script_running() { return app_.state.script.running.load(); }
std::uint64_t AppToolHost::player_claims() { return app_.state.player.claims.load(); }
std::uint64_t AppToolHost::script_claims() { return app_.state.script.claims.load(); }

// Asks both kinds of run to stop without checking whether either is active; a recording is not
// touched.
void AppToolHost::stop_runs() {
  app_.state.player.request_stop();
  app_.state.script.request_stop();
}

bool AppToolHost::start_playback(const storage::MacroData& macro, double speed, std::uint32_t loop_count) {
  return engine::start_macro_playback(app_, macro, speed, loop_count);
}

bool AppToolHost::start_script_run(const storage::ScriptData& script, script::CommandList commands, double speed,
                                   std::uint32_t loop_count) {
  script::ScriptRunJob job;
  job.id = script.id;
  job.name = script.name;
  job.commands = std::move(commands);
  job.speed = speed;
  job.loop_count = loop_count;
  // The job borrows the run state and the event sink by address, so both must outlive the run.
  job.flags = &app_.state.script;
  job.sink = &app_.events;
  return script::spawn_script_run(std::move(job), script::make_exec_env(app_.platform, app_.storage));
}

void McpService::start() {
  // Assigning to a std::thread that is still joinable terminates the program, so an earlier run is
  // ended first.
  stop();
  // The token file exists before the first request can be refused for the
  // lack of it; the line names the file, never the token.
  const auto token_file = app_.storage.mcp_token_path();
  (void)mcp_token(token_file);
  if (token_file) diag(fmt::format("[MCP] アクセストークン: {}", token_file->string()));
  ServerOptions options;
  // Read once under the settings lock; a port changed later counts from the next start.
  options.port = app_.state.settings.lock()->mcp_port;
  server_ = std::make_unique<McpServer>(&host_, options);
  // The thread reaches server_, bound_ and app_ through this, so the service must stay in place
  // until stop has joined it.
  thread_ = std::thread([this] {
    state::EventSink& events = app_.events;
    const EventEmitter emit = [&events](std::string_view event, const nlohmann::ordered_json& payload) {
      state::emit_quietly(&events, event, payload);
    };
    bind_and_serve(*server_, emit, bound_);
  });
}

void McpService::stop() {
  // Covers a service never started or already stopped, before server_, which may be null then, is
  // used.
  if (!thread_.joinable()) return;
  server_->stop();  // also ends a serve that has not begun yet
  // The thread works on *server_ until bind_and_serve returns, so the reset has to come after the
  // join.
  thread_.join();
  server_.reset();
}

}  // namespace velistra::mcp
