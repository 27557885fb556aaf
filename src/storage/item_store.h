#pragma once
// A folder of items, one JSON file per item named by its id plus
// "index.json", newest first, with no cache. The macro and script stores are
// this one type over their kind (MacroKind, ScriptKind: the records, their
// readers and writers, the store's texts and its name in the change notices).
// Writes of one store are serialised by its own lock.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/change_notices.h"

namespace velistra::storage {

// The record types of a kind and the schema's readers and writers of them, as
// ItemStore calls them; a kind derives from this and adds its texts and name.
template <class D, class M, class I, Result<I> (*ParseIndex)(std::string_view),
          Result<D> (*ParseData)(std::string_view), M (*MetaFrom)(const D&), std::string (*IndexText)(const I&),
          std::string (*DataText)(const D&)>
struct ItemSchema {
  using Data = D;
  using Meta = M;
  using Index = I;
  static constexpr auto parse_index = ParseIndex;
  static constexpr auto parse_data = ParseData;
  static constexpr auto meta_from = MetaFrom;
  static constexpr auto index_text = IndexText;
  static constexpr auto data_text = DataText;
};

template <class T>
class ItemStore {
 public:
  using Data = typename T::Data;
  using Meta = typename T::Meta;
  using Index = typename T::Index;

  // The store in `dir`; a failure there (no data folder) is what every call answers.
  // Each save or delete that succeeds is told to `notices`, when given.
  explicit ItemStore(Result<std::filesystem::path> dir, const ChangeNotices* notices = nullptr)
      : dir_(std::move(dir)), notices_(notices) {}
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;

  const Result<std::filesystem::path>& dir() const { return dir_; }

  // The folder, created with its parents when missing.
  Result<std::filesystem::path> ensure_dir() const;
  // Strict: the entries of "index.json" in file order; without the file, the
  // readable item files (newest first).
  Result<std::vector<Meta>> load_index() const;
  // For index updates (callers hold the lock): a missing, unreadable or
  // damaged file is rebuilt from the readable item files of `dir`.
  Result<Index> load_index_lenient(const std::filesystem::path& dir) const;
  Status save_index(const std::filesystem::path& dir, const Index& index) const;

  Result<Data> load_file(std::string_view id) const;
  // Sets item.updated_at to now (kept by the caller even on failure), writes
  // the file, then refreshes its index entry (newest first).
  Status save_file(Data& item) const;
  Status delete_file(std::string_view id) const;
  // Load, change and save one item under the store's lock, so that
  // concurrent edits never lose each other's changes. Answers the saved record.
  Result<Data> update_file(std::string_view id, const std::function<Status(Data&)>& change) const;
  // At start-up, while no other writer can run: "index.json" is brought in
  // line with the item files, with one line on stderr when anything changed.
  Status reconcile() const;

 private:
  Result<Index> rebuild_index(const std::filesystem::path& dir) const;
  Status save_file_locked(Data& item) const;

  Status noted(Status written) const;

  Result<std::filesystem::path> dir_;
  const ChangeNotices* notices_;
  mutable std::mutex lock_;
};

}  // namespace velistra::storage
