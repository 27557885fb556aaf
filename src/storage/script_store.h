#pragma once
// The script store: "scripts/<id>.json" per script and "scripts/index.json",
// no cache. Writes of the store are serialised by script_store_lock().
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/schema/script.h"

namespace velistra::storage {

std::mutex& script_store_lock();

Result<std::filesystem::path> ensure_script_dir();
Result<std::vector<ScriptMeta>> load_script_index();
Result<ScriptIndex> load_script_index_lenient(const std::filesystem::path& dir);
Status save_script_index(const std::filesystem::path& dir, const ScriptIndex& index);

Result<ScriptData> load_script_file(std::string_view id);
Status save_script_file(ScriptData& script);
Status delete_script_file(std::string_view id);
// At start-up, while no other writer can run: "index.json" is brought in
// line with the script files (see ItemStore::reconcile), with one line on stderr
// when anything changed.
Status reconcile_script_store();

Result<ScriptData> update_script_file(std::string_view id,
                                      const std::function<Status(ScriptData&)>& change);

}  // namespace velistra::storage
