/*
 * Exports the stored macros and scripts to one backup file and reads such a file back in. Both
 * commands reach storage only through the callbacks of a BackupStores, built from the call's data
 * folder or given at registration. An import checks the whole file before it touches a store. A
 * replace import then copies the current items into memory, deletes them and saves the new ones;
 * if a delete or save fails, roll_back works from those copies and the ids noted in Touched. In
 * the other modes a failed save ends the import and keeps what was already saved.
 */
#include "commands/data_commands.h"

#include <ctime>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "core/diag.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/utf8.h"
#include "platform/platform.h"
#include "storage/atomic_write.h"
#include "storage/data_folder.h"
#include "storage/schema/backup.h"
#include "storage/schema/script.h"
#include "storage/uuid.h"

namespace velistra::commands {

using storage::MacroData;
using storage::ScriptData;

// The callbacks hold references to the folder's stores, not copies, so the data folder must
// outlive the result.
BackupStores backup_stores(const storage::DataFolder& data) {
  const storage::MacroStore& macros = data.macros();
  const storage::ScriptStore& scripts = data.scripts();
  BackupStores s;
  s.load_macro_index = [&macros] { return macros.load_index(); };
  s.load_macro = [&macros](std::string_view id) { return macros.load_file(id); };
  s.save_macro = [&macros](MacroData& m) { return macros.save_file(m); };
  s.delete_macro = [&macros](std::string_view id) { return macros.delete_file(id); };
  s.load_script_index = [&scripts] { return scripts.load_index(); };
  s.load_script = [&scripts](std::string_view id) { return scripts.load_file(id); };
  s.save_script = [&scripts](ScriptData& d) { return scripts.save_file(d); };
  s.delete_script = [&scripts](std::string_view id) { return scripts.delete_file(id); };
  return s;
}

shell::FileFilter backup_file_filter() { return {"velistra バックアップ", {"json"}}; }

// Uses local time to the second in fixed-width fields, so the names sort by local time; two
// exports within one second are offered the same name.
std::string default_backup_file_name(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  // The two platform calls take their arguments in opposite order. Both fill the caller's struct,
  // unlike std::localtime, which returns shared storage.
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &local);
  return "velistra_backup_" + std::string(buf, n) + ".json";
}

bool is_uuid_text(std::string_view text) { return storage::validate_uuid_id(text).has_value(); }

namespace {

// Writes the whole file beside the target and renames it over the target, so
// that a failed export leaves an older backup of that name as it was.
Status write_replacing(const std::filesystem::path& target, std::string_view text) {
  const auto tmp = storage::temp_path_for(target);
  if (auto ok = os::write_file(tmp, text, os::Access::shared, true); !ok) return ok;
  if (auto ok = os::replace_file(tmp, target); !ok) {
    (void)os::remove_file(tmp);
    // This is still the rename's error; the result of removing the temporary file is dropped so
    // that it cannot hide the cause.
    return ok;
  }
  return {};
}

// No chosen path gives a null reply, not a failure. An index that cannot be loaded ends the export
// before a file is written, while a single unreadable item is logged and left out, so the counts
// in the reply cover only what the backup holds.
CommandResult export_data(CommandCall& call, const BackupStores& stores) {
  const auto name = default_backup_file_name(call.platform().clock.utc());
  auto path = call.shell().save_file_dialog(backup_file_filter(), name);
  if (!path) return reply_null();

  storage::ExportBundle bundle;
  auto macros = stores.load_macro_index();
  if (!macros) return failure(macros.error());
  for (const auto& entry : *macros) {
    auto macro = stores.load_macro(entry.id);
    if (!macro) {
      diag("[export_data] 読み込めないマクロを除外しました: " + entry.id + ": " + macro.error().message);
      continue;
    }
    bundle.macros.push_back(std::move(*macro));
  }
  auto scripts = stores.load_script_index();
  if (!scripts) return failure(scripts.error());
  for (const auto& entry : *scripts) {
    auto script = stores.load_script(entry.id);
    if (!script) {
      diag("[export_data] 読み込めないスクリプトを除外しました: " + entry.id + ": " + script.error().message);
      continue;
    }
    bundle.scripts.push_back(std::move(*script));
  }
  bundle.exported_at = storage::Timestamp::from_system(call.platform().clock.utc());

  if (auto ok = write_replacing(*path, storage::export_bundle_pretty_text(bundle)); !ok) return failure(ok.error());
  storage::ExportResult result{utf8_lossy(os::path_to_utf8(*path)), bundle.macros.size(), bundle.scripts.size()};
  return reply_raw(storage::write_export_result(result));
}

// ---- import ----

Result<storage::ExportBundle> read_backup(const std::filesystem::path& path) {
  const auto found = os::file_size(path);
  if (!found) return fail("ファイル情報の取得に失敗しました");
  const std::uint64_t size = *found;
  if (size > kMaxBackupBytes) {
    // The division rounds down: a file of 60,000,000 bytes is reported as 57MB.
    return fail(fmt::format("ファイルサイズが上限（50MB）を超えています（{}MB）", size / (1024 * 1024)));
  }
  // Held to the cap again: the file may have grown, or be no regular file.
  auto text = storage::read_file_utf8(path, kMaxBackupBytes);
  if (!text) return std::unexpected(Error(text.error().message));
  auto bundle = storage::read_export_bundle(std::string_view(*text));
  if (!bundle) return fail("ファイルの解析に失敗しました: " + bundle.error().message);
  if (bundle->app != "velistra") return fail("このファイルは velistra のバックアップではありません");
  if (bundle->version != 1) {
    return fail(
        fmt::format("バックアップファイルのバージョン ({}) がサポートされていません（対応: 1）", bundle->version));
  }
  if (bundle->macros.size() > kMaxBackupItems) {
    return fail(fmt::format("バックアップに含まれるマクロ数が上限（{}件）を超えています", kMaxBackupItems));
  }
  if (bundle->scripts.size() > kMaxBackupItems) {
    return fail(fmt::format("バックアップに含まれるスクリプト数が上限（{}件）を超えています", kMaxBackupItems));
  }
  // These ids are later handed to the store callbacks, so their form is checked while the stores
  // are still unchanged.
  for (const auto& m : bundle->macros) {
    if (!is_uuid_text(m.id)) return fail("不正なマクロ ID が含まれています: '" + m.id + "'");
  }
  for (const auto& s : bundle->scripts) {
    if (!is_uuid_text(s.id)) return fail("不正なスクリプト ID が含まれています: '" + s.id + "'");
  }
  // Two items of one id would be stored as one: such a file is refused whole.
  std::unordered_set<std::string> seen;
  for (const auto& m : bundle->macros) {
    if (!seen.insert(m.id).second) return fail("同じ ID のマクロが複数含まれています: '" + m.id + "'");
  }
  // Macros and scripts are checked separately, so a macro and a script may share an id.
  seen.clear();
  for (const auto& s : bundle->scripts) {
    if (!seen.insert(s.id).second) return fail("同じ ID のスクリプトが複数含まれています: '" + s.id + "'");
  }
  // What creating a script refuses, an import refuses too.
  for (const auto& s : bundle->scripts) {
    if (auto size = storage::check_script_content_size(s.content); !size)
      return fail(size.error().message + ": '" + one_line(s.name) + "'");
  }
  return bundle;
}

// Full copies of the stored items in index order, complete before a replace import deletes the
// first one. It stays empty in the other modes.
struct Snapshot {
  std::vector<MacroData> macros;
  std::vector<ScriptData> scripts;
};

// What a replace import has changed so far, for the roll-back.
struct Touched {
  // Holds ids of items the import wrote, not of those it deleted. Other modes fill it too, but
  // only a replace import ever reads it.
  std::vector<std::string> macro_ids;
  std::vector<std::string> script_ids;
};

template <class Item>
bool has_id(const std::vector<Item>& items, const std::string& id) {
  return std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
}

// Whether a save that failed still left the item's file as the import wrote
// it (the index was what failed), so that the roll-back must remove it. Where
// the save wrote nothing, what is at its path stays (a folder of that name).
template <class Item>
bool written_anyway(const Result<Item>& stored, const Item& item) {
  return stored && *stored == item;
}

// Puts the stores back as they were before a replace import: the imported
// items go, the copies come back. Copies are saved oldest first so that the
// index keeps its newest-first order. Gives how many steps failed.
std::size_t roll_back(const BackupStores& stores, Snapshot& snapshot, const Touched& touched) {
  std::size_t failed = 0;
  auto report = [&](std::string_view kind, const std::string& id, const Error& e) {
    ++failed;
    diag("[import_data] " + std::string(kind) + " を復元できませんでした: " + id + ": " + e.message);
  };
  std::unordered_set<std::string> done;
  for (const auto& id : touched.macro_ids) {
    // An id that also has a copy is not deleted, because saving the copy below brings its old
    // content back. A failed step is counted and logged, and the rest still run.
    if (has_id(snapshot.macros, id) || !done.insert(id).second) continue;
    if (auto ok = stores.delete_macro(id); !ok) report("マクロ", id, ok.error());
  }
  done.clear();
  for (const auto& id : touched.script_ids) {
    if (has_id(snapshot.scripts, id) || !done.insert(id).second) continue;
    if (auto ok = stores.delete_script(id); !ok) report("スクリプト", id, ok.error());
  }
  // Every copy is saved, even if its item was never deleted, since deletions are not recorded.
  // With an index of A, B, C the order is C, B, A, which puts A in front again.
  for (auto it = snapshot.macros.rbegin(); it != snapshot.macros.rend(); ++it) {
    if (auto ok = stores.save_macro(*it); !ok) report("マクロ", it->id, ok.error());
  }
  for (auto it = snapshot.scripts.rbegin(); it != snapshot.scripts.rend(); ++it) {
    if (auto ok = stores.save_script(*it); !ok) report("スクリプト", it->id, ok.error());
  }
  return failed;
}

CommandResult import_data(CommandCall& call, const ImportDataArgs& args, const BackupStores& stores) {
  auto path = call.shell().open_file_dialog(backup_file_filter());
  if (!path) return reply_null();
  auto bundle = read_backup(*path);
  if (!bundle) return failure(bundle.error());

  const bool replace = args.mode == "replace";
  const bool merge = args.mode == "merge";
  Snapshot snapshot;
  Touched touched;
  std::unordered_set<std::string> macro_ids, script_ids;

  auto start_roll_back = [&](const Error& cause) -> CommandResult {
    diag("[import_data] インポート失敗。ロールバックを試みます: " + cause.message);
    const std::size_t failed = roll_back(stores, snapshot, touched);
    if (failed == 0) return fail("インポートに失敗しました（元のデータを復元しました）: " + cause.message);
    return fail(
        fmt::format("インポートに失敗しました（{} 件のデータを復元できませんでした）: {}", failed, cause.message));
  };

  // A mode that is neither of the two skips this block: items are then saved without looking for
  // existing ids, and a failure is not rolled back.
  if (replace || merge) {
    auto macro_index = stores.load_macro_index();
    if (!macro_index) return failure(macro_index.error());
    if (replace) {
      for (const auto& entry : *macro_index) {
        auto macro = stores.load_macro(entry.id);
        // Unlike an export, a replace import cannot leave out an unreadable item, because it could
        // not be restored later. Nothing has been deleted yet, so a plain failure is enough.
        if (!macro) return fail("ロールバック用データの取得に失敗しました: " + macro.error().message);
        snapshot.macros.push_back(std::move(*macro));
      }
    } else {
      for (const auto& entry : *macro_index) macro_ids.insert(entry.id);
    }
    auto script_index = stores.load_script_index();
    if (!script_index) return failure(script_index.error());
    if (replace) {
      for (const auto& entry : *script_index) {
        auto script = stores.load_script(entry.id);
        if (!script) return fail("ロールバック用データの取得に失敗しました: " + script.error().message);
        snapshot.scripts.push_back(std::move(*script));
      }
    } else {
      for (const auto& entry : *script_index) script_ids.insert(entry.id);
    }
    // Deleting starts only after both kinds are copied; moved earlier, a script that failed to
    // load would leave macros already gone.
    if (replace) {
      for (const auto& entry : *macro_index) {
        if (auto ok = stores.delete_macro(entry.id); !ok) return start_roll_back(ok.error());
      }
      for (const auto& entry : *script_index) {
        if (auto ok = stores.delete_script(entry.id); !ok) return start_roll_back(ok.error());
      }
    }
  }

  storage::ImportResult result;
  for (auto& macro : bundle->macros) {
    // The set is filled only by a merge, where the stored item wins. If the store has B and the
    // file holds A and B, A is saved and B is counted as skipped.
    if (macro_ids.contains(macro.id)) {
      ++result.skipped;
      continue;
    }
    if (auto ok = stores.save_macro(macro); !ok) {
      if (!replace) return failure(ok.error());
      // The failed item is not in the list yet. It is added only if its file now holds this very
      // content, so that the roll-back does not delete something the import did not write.
      if (written_anyway(stores.load_macro(macro.id), macro)) touched.macro_ids.push_back(macro.id);
      return start_roll_back(ok.error());
    }
    touched.macro_ids.push_back(macro.id);
    ++result.macro_count;
  }
  // A replace import that fails in this loop also undoes the macros saved above, as the roll-back
  // covers both kinds.
  for (auto& script : bundle->scripts) {
    if (script_ids.contains(script.id)) {
      ++result.skipped;
      continue;
    }
    if (auto ok = stores.save_script(script); !ok) {
      if (!replace) return failure(ok.error());
      if (written_anyway(stores.load_script(script.id), script)) touched.script_ids.push_back(script.id);
      return start_roll_back(ok.error());
    }
    touched.script_ids.push_back(script.id);
    ++result.script_count;
  }
  return reply_raw(storage::write_import_result(result));
}

using StoresFor = std::function<BackupStores(const CommandCall&)>;

// Each handler keeps its own copy of stores_for and calls it once per command call, so the
// caller's function object need not outlive registration.
Status register_with(CommandRegistry& registry, const StoresFor& stores_for) {
  return registry.add_all({
      handle<CommandId::export_data>([stores_for](CommandCall& call) { return export_data(call, stores_for(call)); }),
      handle<CommandId::import_data>([stores_for](CommandCall& call, const ImportDataArgs& args) {
        return import_data(call, args, stores_for(call));
      }),
  });
}

}  // namespace

Status register_data_commands(CommandRegistry& registry) {
  return register_with(registry, [](const CommandCall& call) { return backup_stores(call.storage()); });
}

// Each call gets a copy of the same callbacks, so whatever they refer to must live as long as the
// registered handlers.
Status register_data_commands(CommandRegistry& registry, BackupStores stores) {
  return register_with(registry, [stores](const CommandCall&) { return stores; });
}

}  // namespace velistra::commands
