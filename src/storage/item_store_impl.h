#pragma once
// The bodies of ItemStore, for the files that instantiate it for their kind
// (macro_store.cpp, script_store.cpp). Internal to the library.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "core/error.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "storage/atomic_write.h"
#include "storage/item_store.h"
#include "storage/uuid.h"

namespace velistra::storage {

namespace detail {
template <class T>
AtomicWriteTexts item_texts() {
  return {std::string(T::kTexts.write_failed), std::string(T::kTexts.rename_failed), true};
}
template <class T>
AtomicWriteTexts index_texts() {
  return {std::string(T::kTexts.index_write_failed), std::string(T::kTexts.index_rename_failed), true};
}
// An index whose bytes are not UTF-8 is damaged like one that does not
// parse: both are rebuilt from the item files.
template <class T>
auto parse_index_bytes(std::string_view bytes) -> decltype(T::parse_index(bytes)) {
  if (!is_valid_utf8(bytes)) return fail(std::string(kNotUtf8Text));
  return T::parse_index(bytes);
}
}  // namespace detail

template <class T>
auto ItemStore<T>::ensure_dir() const -> Result<std::filesystem::path> {
  if (!dir_) return dir_;
  if (auto made = create_dirs(*dir_); !made) return fail(std::string(T::kTexts.dir_create_failed), made.error());
  return dir_;
}

template <class T>
auto ItemStore<T>::load_index() const -> Result<std::vector<Meta>> {
  auto dir = ensure_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto path = *dir / "index.json";
  auto state = file_state(path);
  if (!state) return std::unexpected(state.error());
  if (*state == FileState::missing) {
    // No index yet (or lost): what the files hold, not an empty list.
    auto rebuilt = rebuild_index(*dir);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    return std::move(rebuilt->entries);
  }
  auto text = read_file_bytes(path);
  if (!text) return std::unexpected(text.error());
  auto index = detail::parse_index_bytes<T>(*text);
  if (!index) return fail(std::string(T::kTexts.index_parse_failed), index.error());
  return std::move(index->entries);
}

// The readable item files of the folder, as index entries named by their
// file names, newest first.
template <class T>
auto ItemStore<T>::rebuild_index(const std::filesystem::path& dir) const -> Result<Index> {
  Index index{};
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return fail(os_error_text(ec));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& p = it->path();
    if (p.extension() != ".json") continue;
    const std::string id = os::path_to_utf8(p.stem());
    if (!validate_uuid_id(id)) continue;
    auto text = read_file_utf8(p);
    if (!text) continue;
    auto item = T::parse_data(*text);
    if (!item) continue;
    Meta meta = T::meta_from(*item);
    meta.id = id;
    index.entries.push_back(std::move(meta));
  }
  if (ec) return fail(os_error_text(ec));
  std::sort(index.entries.begin(), index.entries.end(), [](const Meta& a, const Meta& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.id < b.id;
  });
  return index;
}

// The index for an update: a missing or damaged "index.json" is rebuilt
// from the item files, so that no item drops out of the lists (bytes that are
// not UTF-8 count as damage). One that exists but cannot be read is the
// caller's error: it is never replaced.
template <class T>
auto ItemStore<T>::load_index_lenient(const std::filesystem::path& dir) const -> Result<Index> {
  const auto path = dir / "index.json";
  auto state = file_state(path);
  if (!state) return std::unexpected(state.error());
  if (*state == FileState::missing) return rebuild_index(dir);
  auto text = read_file_bytes(path);
  if (!text) return std::unexpected(text.error());
  if (auto index = detail::parse_index_bytes<T>(*text)) return index;
  auto rebuilt = rebuild_index(dir);
  if (!rebuilt) return rebuilt;
  diag(std::string(T::kTexts.rebuild_line) + std::to_string(rebuilt->entries.size()) + " 件）。");
  return rebuilt;
}

// Readable files the index lacks are added (and entries refreshed from their
// file), entries whose file is gone are dropped, entries of files that no
// longer read are kept, and temporary files of interrupted writes are removed.
template <class T>
auto ItemStore<T>::reconcile() const -> Status {
  std::lock_guard lock(lock_);
  auto dir = ensure_dir();
  if (!dir) return std::unexpected(dir.error());
  std::size_t temps = 0;
  std::vector<std::string> present;  // ids of the item files, readable or not
  std::error_code ec;
  for (std::filesystem::directory_iterator it(*dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = os::path_to_utf8(it->path().filename());
    if (name.ends_with(".json.tmp")) {
      std::error_code rm;
      if (std::filesystem::remove(it->path(), rm)) ++temps;
    } else if (name.ends_with(".json") && validate_uuid_id(os::path_to_utf8(it->path().stem()))) {
      present.push_back(os::path_to_utf8(it->path().stem()));
    }
  }
  if (ec) return fail(os_error_text(ec));
  auto readable = rebuild_index(*dir);
  if (!readable) return std::unexpected(readable.error());

  const auto path = *dir / "index.json";
  auto state = file_state(path);
  if (!state) return std::unexpected(state.error());
  const bool had_index = *state == FileState::present;
  Index current{};
  bool intact = !had_index;
  if (had_index) {
    auto text = read_file_bytes(path);
    if (!text) return fail(os::path_to_utf8(path) + ": " + text.error().message);  // left as it is
    auto parsed = detail::parse_index_bytes<T>(*text);
    if (parsed) {
      current = std::move(*parsed);
      intact = true;
    }
  }

  auto find = [](std::vector<Meta>& list, const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const Meta& m) { return m.id == id; });
  };
  Index next = current;
  next.entries.clear();
  std::size_t added = 0, dropped = 0, refreshed = 0;
  for (const Meta& entry : current.entries) {
    if (find(next.entries, entry.id) != next.entries.end()) {
      ++dropped;  // a second entry for one item
    } else if (auto file = find(readable->entries, entry.id); file != readable->entries.end()) {
      if (!(*file == entry)) ++refreshed;
      next.entries.push_back(*file);
    } else if (std::find(present.begin(), present.end(), entry.id) != present.end()) {
      next.entries.push_back(entry);
    } else {
      ++dropped;
    }
  }
  for (Meta& file : readable->entries) {
    if (find(next.entries, file.id) != next.entries.end()) continue;
    next.entries.push_back(std::move(file));
    ++added;
  }
  std::stable_sort(next.entries.begin(), next.entries.end(),
                   [](const Meta& a, const Meta& b) { return a.updated_at > b.updated_at; });
  const bool changed = !intact || added || dropped || refreshed || next.entries != current.entries;
  if (changed && (had_index || !next.entries.empty())) {
    if (auto saved = save_index(*dir, next); !saved) return saved;
  }
  if (changed || temps) {
    diag(std::string(T::kTexts.tag) + " インデックスを" + std::string(T::kTexts.items) + "ファイルと照合しました（" +
         (intact ? std::string() : os::path_to_utf8(path) + " を再構築、") + "追加 " + std::to_string(added) +
         " 件、削除 " + std::to_string(dropped) + " 件、更新 " + std::to_string(refreshed) + " 件、一時ファイル削除 " +
         std::to_string(temps) + " 件）。");
  }
  return {};
}

template <class T>
auto ItemStore<T>::save_index(const std::filesystem::path& dir, const Index& index) const -> Status {
  return atomic_write_json(dir / "index.json", T::index_text(index), detail::index_texts<T>());
}

template <class T>
auto ItemStore<T>::load_file(std::string_view id) const -> Result<Data> {
  if (auto ok = validate_uuid_id(id); !ok) return std::unexpected(ok.error());
  auto dir = ensure_dir();
  if (!dir) return std::unexpected(dir.error());
  auto text = read_file_utf8(*dir / os::path_from_utf8(std::string(id) + ".json"));
  if (!text) return fail(std::string(T::kTexts.read_failed) + std::string(id), text.error());
  auto item = T::parse_data(*text);
  if (!item) return fail(std::string(T::kTexts.parse_failed), item.error());
  return item;
}

// Callers hold the store's lock. The item and the index are both written
// to their temporary files before either replaces its file, so a failure
// (a full disk) leaves both as they were.
template <class T>
auto ItemStore<T>::save_file_locked(Data& item) const -> Status {
  auto dir = ensure_dir();
  if (!dir) return std::unexpected(dir.error());
  item.updated_at = utc_now();
  const auto item_path = *dir / (item.id + ".json");
  auto item_tmp = write_temp_json(item_path, T::data_text(item), detail::item_texts<T>());
  if (!item_tmp) return std::unexpected(item_tmp.error());
  auto drop_item_tmp = [&] { (void)os::remove_file(*item_tmp); };
  Meta meta = T::meta_from(item);
  auto index = load_index_lenient(*dir);
  if (!index) {
    drop_item_tmp();
    return std::unexpected(index.error());
  }
  auto& entries = index->entries;
  auto found = std::find_if(entries.begin(), entries.end(), [&](const Meta& m) { return m.id == item.id; });
  if (found != entries.end()) {
    *found = std::move(meta);
  } else {
    entries.push_back(std::move(meta));
  }
  if (entries.size() > 1) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Meta& a, const Meta& b) { return a.updated_at > b.updated_at; });
  }
  const auto index_path = *dir / "index.json";
  auto index_tmp = write_temp_json(index_path, T::index_text(*index), detail::index_texts<T>());
  if (!index_tmp) {
    drop_item_tmp();
    return std::unexpected(index_tmp.error());
  }
  if (auto ok = commit_temp_json(*item_tmp, item_path, detail::item_texts<T>()); !ok) {
    (void)os::remove_file(*index_tmp);
    return ok;
  }
  return noted(commit_temp_json(*index_tmp, index_path, detail::index_texts<T>()));
}

template <class T>
auto ItemStore<T>::noted(Status written) const -> Status {
  if (written) note_change(notices_, T::kKind);
  return written;
}

template <class T>
auto ItemStore<T>::save_file(Data& item) const -> Status {
  if (auto ok = validate_uuid_id(item.id); !ok) return ok;
  std::lock_guard lock(lock_);
  return save_file_locked(item);
}

template <class T>
auto ItemStore<T>::delete_file(std::string_view id) const -> Status {
  if (auto ok = validate_uuid_id(id); !ok) return ok;
  std::lock_guard lock(lock_);
  auto dir = ensure_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto path = *dir / os::path_from_utf8(std::string(id) + ".json");
  // The new index is written first: when that fails the item stays, listed.
  auto index = load_index_lenient(*dir);
  if (!index) return std::unexpected(index.error());
  std::erase_if(index->entries, [&](const Meta& m) { return m.id == id; });
  const auto index_path = *dir / "index.json";
  auto index_tmp = write_temp_json(index_path, T::index_text(*index), detail::index_texts<T>());
  if (!index_tmp) return std::unexpected(index_tmp.error());
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a missing file is no error
  if (ec) {
    (void)os::remove_file(*index_tmp);
    return fail(std::string(T::kTexts.delete_failed), Error(os_error_text(ec)));
  }
  return noted(commit_temp_json(*index_tmp, index_path, detail::index_texts<T>()));
}

template <class T>
auto ItemStore<T>::update_file(std::string_view id, const std::function<Status(Data&)>& change) const -> Result<Data> {
  if (auto ok = validate_uuid_id(id); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(lock_);
  auto item = load_file(id);
  if (!item) return item;
  if (auto ok = change(*item); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_uuid_id(item->id); !ok) return std::unexpected(ok.error());
  if (auto ok = save_file_locked(*item); !ok) return std::unexpected(ok.error());
  return item;
}

}  // namespace velistra::storage
