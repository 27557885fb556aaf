/*
 * Creates, lists, enables and deletes schedules on a list shared with the scheduler. Each changing
 * command goes through change_list, which copies the list under its lock, edits the copy, saves it
 * and then replaces the shared one. Input for a new schedule is checked in build_schedule before
 * the lock is taken. The saver is chosen per call: the one given at registration, or else the
 * schedule store of the call's data folder.
 */
#include "commands/schedule_commands.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "commands/command_args.h"
#include "core/run_ranges.h"
#include "engine/scheduler.h"
#include "core/utf8.h"
#include "script/parser/lexer.h"
#include "storage/data_folder.h"

namespace velistra::commands {

using storage::Schedule;
using storage::ScheduleTrigger;

// Fixed format without a precision gives the shortest digits that read back as the same value:
// 0.05 stays 0.05, and 1e20 is written out as 1 with twenty zeros. The buffer holds even the
// longest double in this form, which takes over 300 characters.
std::string plain_decimal(double value) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buf, end);
}

// The first failed check decides the message. Trimming serves only the emptiness tests; name and
// window title are passed on as given.
Result<Schedule> build_schedule(const storage::CreateScheduleInput& in, storage::Timestamp now) {
  if (script::trim(in.name).empty()) return fail("name は空にできません");
  // Counts code points, not bytes: 200 kana take 600 bytes in UTF-8 and still pass.
  if (count_code_points(in.name) > 200) return fail("name は 200 文字以内で指定してください");
  if (in.target_id.empty()) return fail("target_id は空にできません");
  // Written as a negated range so that NaN is refused too: its comparisons are false, while a
  // plain "below or above" test would let it through.
  if (!(in.speed >= core::kMinRunSpeed && in.speed <= core::kMaxRunSpeed)) {
    return fail("speed は 0.1 〜 10.0 の範囲で指定してください（指定値: " + plain_decimal(in.speed) + "）");
  }
  // This and the next checks guarantee that the optional field each trigger needs is set, which
  // the dereferences below rely on. An unknown trigger type passes them and is refused in the last
  // branch.
  if (in.trigger_type == "window_focus" && (!in.window_title || script::trim(*in.window_title).empty())) {
    return fail("window_focus トリガーには window_title が必要です");
  }
  if (in.trigger_type == "interval" && !in.interval_secs) return fail("interval トリガーには interval_secs が必要です");
  if (in.trigger_type == "interval" && *in.interval_secs == 0) return fail("interval_secs は 1 以上を指定してください");
  if (in.trigger_type == "once" && !in.run_at) return fail("once トリガーには run_at が必要です");

  ScheduleTrigger trigger;
  if (in.trigger_type == "once") {
    auto at = storage::parse_rfc3339(*in.run_at);
    if (!at) return fail("run_at の解析に失敗しました: '" + *in.run_at + "'（ISO 8601 形式で指定してください）");
    trigger = ScheduleTrigger::Once{*at};
  } else if (in.trigger_type == "interval") {
    trigger = ScheduleTrigger::Interval{*in.interval_secs};
  } else if (in.trigger_type == "window_focus") {
    trigger = ScheduleTrigger::WindowFocus{*in.window_title};
  } else {
    return fail("未知のトリガータイプ: '" + in.trigger_type + "' (once / interval / window_focus を指定してください)");
  }
  const auto target = in.target_type == "script" ? storage::TargetType::Script : storage::TargetType::Macro;
  // Refuses an interval whose first due time is no representable time.
  return storage::new_schedule(in.name, target, in.target_id, std::move(trigger), in.speed, in.loop_count, now);
}

namespace {

storage::Timestamp now_of(CommandCall& call) { return storage::Timestamp::from_system(call.platform().clock.utc()); }

// Changes a copy of the list and writes it with the lock held; the list
// takes the change only once the file has it, so that no schedule is fired,
// kept or dropped on a change that was reported as failed.
Status change_list(CommandCall& call, const std::function<void(std::vector<Schedule>&)>& change,
                   const SchedulesSaver& save) {
  // The lock is held from the copy to the replacement; otherwise two changes could start from the
  // same list and the later one would undo the earlier.
  auto list = call.state().schedules->lock();
  std::vector<Schedule> changed = *list;
  change(changed);
  if (auto ok = save(changed); !ok) return std::unexpected(Error(ok.error().message));
  *list = std::move(changed);
  return {};
}

// Works from a snapshot, so the JSON is written without using the live list.
CommandResult list_schedules(CommandCall& call) {
  return reply_raw(storage::schedule_list_to_json(engine::snapshot_schedules(*call.state().schedules)));
}

CommandResult create_schedule(CommandCall& call, const CreateScheduleArgs& args, const SchedulesSaver& save) {
  auto schedule = build_schedule(args.input, now_of(call));
  if (!schedule) return failure(schedule.error());
  // The list gets a copy; the original stays here for the reply, so the caller sees the same
  // schedule that was saved.
  auto saved = change_list(
      call, [&](std::vector<Schedule>& list) { list.push_back(*schedule); }, save);
  if (!saved) return failure(saved.error());
  return reply_raw(storage::schedule_to_json(*schedule));
}

CommandResult set_schedule_enabled(CommandCall& call, const SetScheduleEnabledArgs& args, const SchedulesSaver& save) {
  const auto& [id, enabled] = args;
  const auto now = now_of(call);
  auto saved = change_list(
      call,
      [&](std::vector<Schedule>& list) {
        auto found = std::find_if(list.begin(), list.end(), [&](const Schedule& s) { return s.id == id; });
        // An unknown id changes nothing, yet the list is still saved and the answer is null.
        if (found == list.end()) return;
        found->enabled = enabled;
        found->disabled_for_missing_target = false;  // the user's choice holds
        const auto* interval = std::get_if<ScheduleTrigger::Interval>(&found->trigger.value);
        // Fills in only a missing due time; an existing one is kept. With 60 seconds and none set,
        // enabling at 12:00:00 makes it due at 12:01:00.
        if (enabled && interval && !found->next_run_at) {
          // An interval too large for a due time (a hand-edited file) stays
          // without one rather than failing the command.
          found->next_run_at = storage::add_seconds(now, interval->interval_secs);
        }
      },
      save);
  if (!saved) return failure(saved.error());
  return reply_null();
}

CommandResult delete_schedule(CommandCall& call, const DeleteScheduleArgs& args, const SchedulesSaver& save) {
  // Deleting an id that is not in the list also succeeds with null.
  auto saved = change_list(
      call,
      [&](std::vector<Schedule>& list) { std::erase_if(list, [&](const Schedule& s) { return s.id == args.id; }); },
      save);
  if (!saved) return failure(saved.error());
  return reply_null();
}

}  // namespace

Status register_schedule_commands(CommandRegistry& registry) { return register_schedule_commands(registry, {}); }

Status register_schedule_commands(CommandRegistry& registry, SchedulesSaver save) {
  // Adapts a three-argument command to the two arguments handle passes. The store can be reached
  // only through a call, so the default saver is built inside the inner lambda, and its reference
  // is used only during that call.
  auto with_save = [save](auto fn) {
    return [save, fn](CommandCall& call, const auto& args) {
      if (save) return fn(call, args, save);
      const storage::ScheduleStore& store = call.storage().schedules();
      return fn(call, args, [&store](const std::vector<Schedule>& list) { return store.save(list); });
    };
  };
  return registry.add_all({
      handle<CommandId::list_schedules>(list_schedules),
      handle<CommandId::create_schedule>(with_save(create_schedule)),
      handle<CommandId::set_schedule_enabled>(with_save(set_schedule_enabled)),
      handle<CommandId::delete_schedule>(with_save(delete_schedule)),
  });
}

}  // namespace velistra::commands
