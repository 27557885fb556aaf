#pragma once
// Backup export and import of every macro and script.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "commands/registry.h"
#include "shell/shell.h"
#include "storage/schema/macro.h"
#include "storage/schema/script.h"

namespace velistra::storage {
class DataFolder;
}

namespace velistra::commands {

// The store operations a backup uses; tests wrap them to inject failures.
struct BackupStores {
  std::function<Result<std::vector<storage::MacroMeta>>()> load_macro_index;
  std::function<Result<storage::MacroData>(std::string_view id)> load_macro;
  std::function<Status(storage::MacroData&)> save_macro;
  std::function<Status(std::string_view id)> delete_macro;
  std::function<Result<std::vector<storage::ScriptMeta>>()> load_script_index;
  std::function<Result<storage::ScriptData>(std::string_view id)> load_script;
  std::function<Status(storage::ScriptData&)> save_script;
  std::function<Status(std::string_view id)> delete_script;
};
// The macro and script stores of `data`, which outlives what it gives.
BackupStores backup_stores(const storage::DataFolder& data);

// The one filter of both backup dialogs.
shell::FileFilter backup_file_filter();
// "velistra_backup_YYYYMMDD_HHMMSS.json" in local time.
std::string default_backup_file_name(std::chrono::system_clock::time_point now);

// Five groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by "-".
bool is_uuid_text(std::string_view text);

inline constexpr std::uint64_t kMaxBackupBytes = 50ull * 1024 * 1024;
inline constexpr std::size_t kMaxBackupItems = 1000;

// Each call backs up the stores of its own data folder.
Status register_data_commands(CommandRegistry& registry);
Status register_data_commands(CommandRegistry& registry, BackupStores stores);

}  // namespace velistra::commands
