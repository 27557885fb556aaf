#pragma once
// "schedules.json". Callers of save hold the schedule list's lock.
#include <filesystem>
#include <vector>

#include "core/error.h"
#include "storage/change_notices.h"
#include "storage/schema/schedule.h"

namespace velistra::storage {

class ScheduleStore {
 public:
  // The file at `path`; a failure there (no data folder) is what every call answers.
  // Each save that succeeds is told to `notices`, when given.
  explicit ScheduleStore(Result<std::filesystem::path> path, const ChangeNotices* notices = nullptr)
      : path_(std::move(path)), notices_(notices) {}

  const Result<std::filesystem::path>& path() const { return path_; }
  // Missing file: no schedules. Unreadable: an error. Damaged:
  // "スケジュールファイルの解析に失敗しました" (the reader's text as cause).
  Result<std::vector<Schedule>> load() const;
  // A damaged file is kept aside as "schedules.json.bad" before it is replaced.
  Status save(const std::vector<Schedule>& schedules) const;

 private:
  Result<std::filesystem::path> path_;
  const ChangeNotices* notices_;
};

}  // namespace velistra::storage
