#pragma once
// "settings.json". Callers of save hold the settings lock of the application
// state, which serialises the writes.
#include <filesystem>

#include "core/error.h"
#include "storage/schema/settings.h"

namespace velistra::storage {

class SettingsStore {
 public:
  // The file at `path`; a failure there (no data folder) is what every call answers.
  explicit SettingsStore(Result<std::filesystem::path> path) : path_(std::move(path)) {}

  const Result<std::filesystem::path>& path() const { return path_; }
  // Missing file: the defaults. Unreadable: an error. Damaged: the defaults
  // after a diagnostic line.
  Result<AppSettings> load() const;
  // A damaged file is kept aside as "settings.json.bad" before it is replaced.
  Status save(const AppSettings& settings) const;

 private:
  Result<std::filesystem::path> path_;
};

}  // namespace velistra::storage
