#pragma once
// What the MCP tools need of the rest of the program. The stores, the parser
// and the screen are reached through ToolHost; the application state (run
// flags and the two run starters) through RunControl. Records cross the seam
// as the stores' own types. Keeping these as interfaces lets the tools be
// tested on an in-memory host.
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "platform/platform.h"
#include "script/parser/script_command.h"
#include "storage/schema/macro.h"
#include "storage/schema/script.h"

namespace velistra::mcp {

// The two kinds of library item; the tools handle both through one path.
// Not storage::StoreKind: that names every store a change is told of, images
// and schedules too, which no index or delete here may be asked for.
enum class ItemKind { Macro, Script };

// One row of a kind's index, newest first.
struct IndexEntry {
  std::string id;
  std::string name;
  std::uint64_t event_count = 0;  // macros only
};

struct LogLine {
  std::string name;
  std::string target_type;
  std::string started_at;
  std::string status;
};

struct ImageEntry {
  std::string name;
  std::string filename;
};

// The parser's answer: error lines ("行 {}: {}") or the parsed commands.
struct ParsedScript {
  std::vector<std::string> error_lines;
  script::CommandList commands;
  bool ok() const { return error_lines.empty(); }
};

class RunControl {
 public:
  virtual ~RunControl() = default;
  virtual bool recording_active() = 0;
  virtual bool player_running() = 0;
  virtual bool script_running() = 0;
  // How many runs of each kind were claimed so far: a changed count is a new run.
  virtual std::uint64_t player_claims() = 0;
  virtual std::uint64_t script_claims() = 0;
  // Player: paused off, stop on; then the same for the script runner.
  virtual void stop_runs() = 0;
  // The starters claim their runner atomically; false when the claim was lost
  // (a run of that kind is going on) and nothing started. Playback applies
  // window-relative coordinates as every player does.
  virtual bool start_playback(const storage::MacroData& macro, double speed, std::uint32_t loop_count) = 0;
  virtual bool start_script_run(const storage::ScriptData& script, script::CommandList commands, double speed,
                                std::uint32_t loop_count) = 0;
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // Stores. Failures carry the store's outermost message.
  virtual Result<std::vector<IndexEntry>> load_index(ItemKind kind) = 0;  // strict
  // The records differ by kind, so their loaders do.
  virtual Result<storage::MacroData> load_macro(const std::string& id) = 0;
  virtual Result<storage::ScriptData> load_script(const std::string& id) = 0;
  // new_script_data + save_script_file; gives the new id.
  virtual Result<std::string> create_script(const std::string& name, const std::string& content) = 0;
  // Replaces the content of a loaded script and saves it.
  virtual Status update_script_content(const storage::ScriptData& script, const std::string& content) = 0;
  virtual Status delete_item(ItemKind kind, const std::string& id) = 0;
  virtual Result<std::vector<LogLine>> load_execution_log() = 0;
  virtual Result<std::vector<ImageEntry>> list_template_images() = 0;

  // Script language.
  virtual ParsedScript parse_script(const std::string& content) = 0;
  virtual std::string macro_to_script(const storage::MacroData& macro) = 0;
  virtual std::string vk_to_key_name(std::uint32_t vk) = 0;

  // The whole primary screen as RGBA (capture_region's failure texts).
  virtual Result<RgbaImage> capture_primary_screen() = 0;

  virtual RunControl& runs() = 0;
  // Sleeps and readings of wait_for_completion.
  virtual platform::Clock& clock() = 0;
};

}  // namespace velistra::mcp
