/*
 * Keeps the log as one JSON array that is read whole, changed in memory and written back whole.
 * read_log separates a missing file, a damaged one and one that cannot be read, and both load and
 * append build on its answer. append and clear hold the lock from their first look at the file to
 * the rename, so neither undoes the other. load takes no lock and relies on the rename to show it
 * either the old or the new text.
 */
#include "storage/execution_log.h"

#include "core/diag.h"
#include "storage/atomic_write.h"

namespace velistra::storage {

namespace {

constexpr const char* kReadFailed = "ログファイル読み込み失敗";

struct LoadedLog {
  std::vector<LogEntry> entries;
  bool damaged = false;  // the file exists, was read, and is not a log
};

// Missing: empty. A failure to look at or read the file: an error.
Result<LoadedLog> read_log(const std::filesystem::path& path) {
  auto state = file_state(path);
  if (!state) return fail(kReadFailed, state.error());
  if (*state == FileState::missing) return LoadedLog{};
  auto text = read_file_utf8(path);
  if (!text) return fail(kReadFailed, text.error());
  auto entries = parse_log_entries(*text);
  if (!entries) {
    diag("[execution_log] ログファイルのパースに失敗しました（空で初期化します）: " + entries.error().message);
    return LoadedLog{{}, true};
  }
  return LoadedLog{std::move(*entries), false};
}

}  // namespace

Result<std::vector<LogEntry>> ExecutionLog::load() const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  auto log = read_log(*path);
  if (!log) return std::unexpected(log.error());
  return std::move(log->entries);
}

Status ExecutionLog::append(const LogEntry& entry) const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(lock_);
  std::vector<LogEntry> entries;
  auto log = read_log(*path);
  if (log) {
    entries = std::move(log->entries);
  } else {
    // Text that is not UTF-8 is damage, not a read failure: keep it aside below.
    auto bytes = read_file_bytes(*path);
    // A second read without the UTF-8 check tells the two failures apart: only bytes that read but
    // are not UTF-8 let the append go on, with an empty list.
    if (!bytes || is_valid_utf8(*bytes)) return std::unexpected(log.error());
    diag("[execution_log] ログ読み込みエラー（新規作成します）: " + log.error().message);
  }
  if (auto made = create_dirs(path->parent_path()); !made) return made;
  // Must come before the write: a damaged log was loaded as empty, so the replace would otherwise
  // lose its old bytes.
  if (auto ok = keep_damaged_aside(*path, [](std::string_view t) { return parse_log_entries(t).has_value(); }); !ok) {
    return ok;
  }
  entries.insert(entries.begin(), entry);
  // With 200 entries stored, the insert makes 201 and the resize drops the last one, the oldest.
  if (entries.size() > kMaxLogEntries) entries.resize(kMaxLogEntries);
  return atomic_write_json(*path, log_entries_pretty_text(entries),
                           {"ログ一時ファイル書き込み失敗", "ログファイルのアトミック書き込み失敗", false});
}

Status ExecutionLog::clear() const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(lock_);
  auto state = file_state(*path);
  if (!state) return std::unexpected(state.error());
  if (*state == FileState::missing) return {};
  if (auto ok = keep_damaged_aside(*path, [](std::string_view t) { return parse_log_entries(t).has_value(); }); !ok) {
    return ok;
  }
  return atomic_write_json(*path, "[]",
                           {"ログクリア一時ファイル書き込み失敗", "ログクリアのアトミック書き込み失敗", false});
}

}  // namespace velistra::storage
