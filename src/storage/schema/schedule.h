#pragma once
// Schedules: what runs (macro or script), when (once, interval, window focus),
// and the flat argument record of the create-schedule command.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"
#include "storage/schema/timestamp.h"

namespace velistra::storage {

enum class TargetType : std::uint8_t { Macro, Script };
// "macro", "script"
std::string_view target_type_name(TargetType t);

namespace schedule_trigger {
struct Once {
  Timestamp run_at;
  friend bool operator==(const Once&, const Once&) = default;
};
struct Interval {
  std::uint64_t interval_secs = 0;
  friend bool operator==(const Interval&, const Interval&) = default;
};
struct WindowFocus {
  std::string title;  // contained in the foreground window's title
  friend bool operator==(const WindowFocus&, const WindowFocus&) = default;
};
}  // namespace schedule_trigger

struct ScheduleTrigger {
  using Once = schedule_trigger::Once;
  using Interval = schedule_trigger::Interval;
  using WindowFocus = schedule_trigger::WindowFocus;
  using Variant = std::variant<Once, Interval, WindowFocus>;

  Variant value;

  ScheduleTrigger() = default;
  template <class V>
  requires std::is_constructible_v<Variant, V&&> ScheduleTrigger(V&& v)
      : value(std::forward<V>(v)) {}  // NOLINT: implicit by design

  // "once", "interval", "window_focus"
  std::string_view type_name() const;

  friend bool operator==(const ScheduleTrigger&, const ScheduleTrigger&) = default;
};

struct Schedule {
  std::string id;
  std::string name;
  TargetType target_type = TargetType::Macro;
  std::string target_id;
  ScheduleTrigger trigger;
  double speed = 1.0;
  std::uint32_t loop_count = 1;
  bool enabled = true;
  Timestamp created_at;
  std::optional<Timestamp> last_run_at;
  std::optional<Timestamp> next_run_at;
  // Switched off by the scheduler because its target could not be read; it
  // switches the schedule on again when the target comes back. Kept in
  // memory only, never written.
  bool disabled_for_missing_target = false;

  friend bool operator==(const Schedule&, const Schedule&) = default;
};

struct CreateScheduleInput {
  std::string name;
  std::string target_type;
  std::string target_id;
  std::string trigger_type;
  std::optional<std::string> run_at;
  std::optional<std::uint64_t> interval_secs;
  std::optional<std::string> window_title;
  double speed = 1.0;
  std::uint32_t loop_count = 1;

  friend bool operator==(const CreateScheduleInput&, const CreateScheduleInput&) = default;
};

// A new enabled, never-run schedule with a fresh id, created now. next_run_at:
// a once trigger's run_at (also a past one), created_at + interval_secs for an
// interval trigger, none for window focus. Fails when created_at plus the
// interval is no representable time.
Result<Schedule> new_schedule(std::string name, TargetType target_type, std::string target_id, ScheduleTrigger trigger,
                              double speed, std::uint32_t loop_count);
Result<Schedule> new_schedule(std::string name, TargetType target_type, std::string target_id, ScheduleTrigger trigger,
                              double speed, std::uint32_t loop_count, Timestamp now);

void write_target_type(json::Writer& w, TargetType t);
void write_trigger(json::Writer& w, const ScheduleTrigger& t);
void write_schedule(json::Writer& w, const Schedule& s);

// Compact text of one schedule and of a list (command results).
std::string schedule_to_json(const Schedule& s);
std::string schedule_list_to_json(const std::vector<Schedule>& list);
// The schedule file's text: a pretty array, "[]" when empty.
std::string schedules_pretty_text(const std::vector<Schedule>& list);

Result<TargetType> read_target_type(json::Reader& r);
Result<ScheduleTrigger> read_schedule_trigger(json::Reader& r);
Result<Schedule> read_schedule(json::Reader& r);
Result<std::vector<Schedule>> read_schedules(json::Reader& r);
Result<std::vector<Schedule>> parse_schedules(std::string_view text);

// The schedule file read entry by entry: a damaged entry is set aside and
// the others are read. Fails only when the text is no JSON array at all.
struct SetAsideSchedule {
  std::size_t position = 0;  // 1-based, in the file
  std::string id;            // the entry's "id" when it has a text one
  std::string field;         // the failing field, dotted ("trigger.run_at"); may be empty
  std::string failure;       // the reader's text, with its place
};
struct ScheduleEntries {
  std::vector<Schedule> schedules;
  std::vector<SetAsideSchedule> set_aside;
};
Result<ScheduleEntries> parse_schedules_entrywise(std::string_view text);

// The "input" argument of "create_schedule", from its parsed value.
Result<CreateScheduleInput> read_create_schedule_input(const nlohmann::json& value);

}  // namespace velistra::storage
