#pragma once
// "schedules.json". Callers of save_schedules hold the schedule list's lock.
#include <vector>

#include "core/error.h"
#include "storage/paths.h"
#include "storage/schema/schedule.h"

namespace velistra::storage {

// Missing file: no schedules. Unreadable: an error. Damaged:
// "スケジュールファイルの解析に失敗しました" (the reader's text as cause).
Result<std::vector<Schedule>> load_schedules();
// A damaged file is kept aside as "schedules.json.bad" before it is replaced.
Status save_schedules(const std::vector<Schedule>& schedules);

}  // namespace velistra::storage
