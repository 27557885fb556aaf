#pragma once
// The shared steps of the macro and script stores: one JSON file per item
// named by its id plus "index.json", newest first. Internal to the library.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "core/error.h"
#include "storage/atomic_write.h"
#include "storage/uuid.h"

namespace velistra::storage::detail {

// Traits (MacroStoreTraits, ScriptStoreTraits) give the folder, the records,
// their readers and writers and the store's texts.
template <class T>
struct ItemStore {
  using Data = typename T::Data;
  using Meta = typename T::Meta;
  using Index = typename T::Index;

  static Result<std::filesystem::path> ensure_dir() {
    auto dir = T::dir();
    if (!dir) return dir;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return fail(std::string(T::kDirCreateFailed), Error(os_error_text(ec.value())));
    return dir;
  }

  static Result<std::vector<Meta>> load_index() {
    auto dir = ensure_dir();
    if (!dir) return std::unexpected(dir.error());
    const auto path = *dir / "index.json";
    auto state = file_state(path);
    if (!state) return std::unexpected(state.error());
    if (*state == FileState::missing) return std::vector<Meta>{};
    auto text = read_file_utf8(path);
    if (!text) return std::unexpected(text.error());
    auto index = T::parse_index(*text);
    if (!index) return fail(std::string(T::kIndexParseFailed), index.error());
    return std::move(index->entries);
  }

  // The readable item files of the folder, as index entries named by their
  // file names, newest first.
  static Result<Index> rebuild_index(const std::filesystem::path& dir) {
    Index index{};
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return fail(os_error_text(ec.value()));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const auto& p = it->path();
      if (p.extension() != ".json") continue;
      const std::string id = p.stem().string();
      if (!validate_uuid_id(id)) continue;
      auto text = read_file_utf8(p);
      if (!text) continue;
      auto item = T::parse_data(*text);
      if (!item) continue;
      Meta meta = T::meta_from(*item);
      meta.id = id;
      index.entries.push_back(std::move(meta));
    }
    if (ec) return fail(os_error_text(ec.value()));
    std::sort(index.entries.begin(), index.entries.end(), [](const Meta& a, const Meta& b) {
      if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
      return a.id < b.id;
    });
    return index;
  }

  static Result<Index> load_index_lenient(const std::filesystem::path& dir) {
    const auto path = dir / "index.json";
    auto state = file_state(path);
    if (!state) return std::unexpected(state.error());
    if (*state == FileState::missing) return Index{};
    auto text = read_file_utf8(path);
    if (!text) return std::unexpected(text.error());
    auto index = T::parse_index(*text);
    if (index) return index;
    // A damaged index must not make the other items vanish from the lists.
    auto rebuilt = rebuild_index(dir);
    if (!rebuilt) return rebuilt;
    diag(std::string(T::kRebuildLine) + std::to_string(rebuilt->entries.size()) + " 件）。");
    return rebuilt;
  }

  static Status save_index(const std::filesystem::path& dir, const Index& index) {
    return atomic_write_json(dir / "index.json", T::index_text(index),
                             {std::string(T::kIndexWriteFailed), std::string(T::kIndexRenameFailed), true});
  }

  static Result<Data> load_file(std::string_view id) {
    if (auto ok = validate_uuid_id(id); !ok) return std::unexpected(ok.error());
    auto dir = ensure_dir();
    if (!dir) return std::unexpected(dir.error());
    auto text = read_file_utf8(*dir / (std::string(id) + ".json"));
    if (!text) return fail(std::string(T::kReadFailed) + std::string(id), text.error());
    auto item = T::parse_data(*text);
    if (!item) return fail(std::string(T::kParseFailed), item.error());
    return item;
  }

  // Callers hold the store's lock.
  static Status save_file_locked(Data& item) {
    auto dir = ensure_dir();
    if (!dir) return std::unexpected(dir.error());
    item.updated_at = utc_now();
    if (auto ok = atomic_write_json(*dir / (item.id + ".json"), T::data_text(item),
                                    {std::string(T::kWriteFailed), std::string(T::kRenameFailed), true});
        !ok) {
      return ok;
    }
    Meta meta = T::meta_from(item);
    auto index = load_index_lenient(*dir);
    if (!index) return std::unexpected(index.error());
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
    return save_index(*dir, *index);
  }

  static Status save_file(Data& item) {
    if (auto ok = validate_uuid_id(item.id); !ok) return ok;
    std::lock_guard lock(T::lock());
    return save_file_locked(item);
  }

  static Status delete_file(std::string_view id) {
    if (auto ok = validate_uuid_id(id); !ok) return ok;
    std::lock_guard lock(T::lock());
    auto dir = ensure_dir();
    if (!dir) return std::unexpected(dir.error());
    const auto path = *dir / (std::string(id) + ".json");
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a missing file is no error
    if (ec) return fail(std::string(T::kDeleteFailed), Error(os_error_text(ec.value())));
    auto index = load_index_lenient(*dir);
    if (!index) return std::unexpected(index.error());
    std::erase_if(index->entries, [&](const Meta& m) { return m.id == id; });
    return save_index(*dir, *index);
  }

  static Result<Data> update_file(std::string_view id, const std::function<Status(Data&)>& change) {
    if (auto ok = validate_uuid_id(id); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(T::lock());
    auto item = load_file(id);
    if (!item) return item;
    if (auto ok = change(*item); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_uuid_id(item->id); !ok) return std::unexpected(ok.error());
    if (auto ok = save_file_locked(*item); !ok) return std::unexpected(ok.error());
    return item;
  }
};

}  // namespace velistra::storage::detail
