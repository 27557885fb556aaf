#pragma once
// "execution_log.json": newest entry first, at most 200 entries.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/error.h"
#include "storage/schema/log_entry.h"

namespace velistra::storage {

inline constexpr std::size_t kMaxLogEntries = 200;

class ExecutionLog {
 public:
  // The file at `path`; a failure there (no data folder) is what every call answers.
  explicit ExecutionLog(Result<std::filesystem::path> path) : path_(std::move(path)) {}
  ExecutionLog(const ExecutionLog&) = delete;
  ExecutionLog& operator=(const ExecutionLog&) = delete;

  const Result<std::filesystem::path>& path() const { return path_; }
  // Missing file: empty. Unreadable: "ログファイル読み込み失敗". Damaged: empty
  // after a diagnostic line.
  Result<std::vector<LogEntry>> load() const;
  // Puts the entry in front and keeps 200; serialised with clear. A damaged
  // log is kept aside as "execution_log.json.bad" first; a log that cannot
  // be read is not overwritten.
  Status append(const LogEntry& entry) const;
  // Writes "[]" over an existing log (a damaged one is kept aside first);
  // creates nothing when there is none.
  Status clear() const;

 private:
  Result<std::filesystem::path> path_;
  mutable std::mutex lock_;
};

}  // namespace velistra::storage
