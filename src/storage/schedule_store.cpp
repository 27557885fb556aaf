/*
 * Reads and replaces the schedule list as one JSON file. load goes entry by entry and leaves out
 * what it can't read, while save writes exactly the list it is given, so it first has a damaged
 * file kept aside.
 */
#include "storage/schedule_store.h"

#include "core/diag.h"
#include "core/utf8.h"
#include "storage/atomic_write.h"

namespace velistra::storage {

Result<std::vector<Schedule>> ScheduleStore::load() const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  auto state = file_state(*path);
  if (!state) return std::unexpected(state.error());
  if (*state == FileState::missing) return std::vector<Schedule>{};
  auto text = read_file_utf8(*path);
  if (!text) return std::unexpected(text.error());
  auto list = parse_schedules_entrywise(*text);
  if (!list) return fail("スケジュールファイルの解析に失敗しました", list.error());
  // One damaged entry hides no other; the next save keeps the file aside.
  for (const auto& aside : list->set_aside) {
    std::string where = std::to_string(aside.position) + " 件目";
    if (!aside.id.empty()) where += "、ID: " + one_line(aside.id);
    if (!aside.field.empty()) where += "、フィールド: " + aside.field;
    diag("[schedule_store] 読み込めないスケジュールを除外しました（" + where + "）: " + aside.failure);
  }
  return std::move(list->schedules);
}

Status ScheduleStore::save(const std::vector<Schedule>& schedules) const {
  const auto& path = path_;
  if (!path) return std::unexpected(path.error());
  if (auto ok = create_dirs(path->parent_path()); !ok) return ok;
  // Tested with parse_schedules, not with load's entrywise parse: a file that load could read just
  // in part must count as damaged here, or its left-out entries would be lost. A failure returns
  // before the file is replaced.
  if (auto ok = keep_damaged_aside(*path, [](std::string_view t) { return parse_schedules(t).has_value(); }); !ok) {
    return ok;
  }
  auto written = atomic_write_json(*path, schedules_pretty_text(schedules),
                                   {"スケジュール一時ファイルの書き込みに失敗しました",
                                    "スケジュールファイルのアトミック書き込みに失敗しました", false});
  // Told after the write, so a failed save announces no change.
  if (written) note_change(notices_, StoreKind::schedules);
  return written;
}

}  // namespace velistra::storage
