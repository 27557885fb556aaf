#pragma once
// The macro store: "macros/<id>.json" per macro and "macros/index.json", no
// cache. Writes of the store are serialised by macro_store_lock().
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/schema/macro.h"

namespace velistra::storage {

std::mutex& macro_store_lock();

// The "macros" folder, created with its parents when missing.
Result<std::filesystem::path> ensure_macro_dir();
// Strict: the entries of "index.json" in file order; without the file, the
// readable macro files (newest first).
Result<std::vector<MacroMeta>> load_macro_index();
// For index updates (callers hold the lock): a missing, unreadable or damaged
// file is rebuilt from the readable macro files of `dir`.
Result<MacroIndex> load_macro_index_lenient(const std::filesystem::path& dir);
Status save_macro_index(const std::filesystem::path& dir, const MacroIndex& index);

Result<MacroData> load_macro_file(std::string_view id);
// Sets macro.updated_at to now (kept by the caller even on failure), writes the
// file, then refreshes its index entry (newest first).
Status save_macro_file(MacroData& macro);
Status delete_macro_file(std::string_view id);
// At start-up, while no other writer can run: "index.json" is brought in
// line with the macro files (see ItemStore::reconcile), with one line on stderr
// when anything changed.
Status reconcile_macro_store();

// Load, change and save one macro under the store's lock, so that concurrent
// edits never lose each other's changes. Answers the saved record.
Result<MacroData> update_macro_file(std::string_view id,
                                    const std::function<Status(MacroData&)>& change);

}  // namespace velistra::storage
