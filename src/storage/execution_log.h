#pragma once
// "execution_log.json": newest entry first, at most 200 entries.
#include <cstddef>
#include <vector>

#include "core/error.h"
#include "storage/paths.h"
#include "storage/schema/log_entry.h"

namespace velistra::storage {

inline constexpr std::size_t kMaxLogEntries = 200;

// Missing file: empty. Unreadable: "ログファイル読み込み失敗". Damaged: empty
// after a diagnostic line.
Result<std::vector<LogEntry>> load_execution_log();
// Puts the entry in front and keeps 200; serialised with clear_execution_log.
// A damaged log is kept aside as "execution_log.json.bad" first; a log that
// cannot be read is not overwritten.
Status append_log_entry(const LogEntry& entry);
// Writes "[]" over an existing log (a damaged one is kept aside first);
// creates nothing when there is none.
Status clear_execution_log();

}  // namespace velistra::storage
