/*
 * Turns schedules and their triggers into JSON and back, and builds new schedules with their first
 * run time. Constant tables tie each JSON key to a struct member and a codec. The writers and
 * readers are thin calls into those tables, so one row settles both directions. The tables are
 * built from one another and initialised in order of definition, so a table must stand above those
 * that use it. A stored list can be read as a whole, or entry by entry so that one bad entry does
 * not cost the others.
 */
#include "storage/schema/schedule.h"

#include "storage/schema/fields.h"
#include "storage/uuid.h"

namespace velistra::storage {

namespace {

using json::Presence;
using Trigger = ScheduleTrigger;

// The position is the enum value: target_type_name indexes this list with it, so "macro" must stay
// at 0 and "script" at 1. A new TargetType needs its name at the matching position.
const std::vector<std::string_view> kTargetNames = {"macro", "script"};
const schema::Codec<TargetType> kTarget = schema::unit_enum<TargetType>(kTargetNames);

// Holds only the variant's own key; the tag that tells the variants apart comes from kTrigger.
const schema::Record<Trigger::Once> kOnce{"struct variant ScheduleTrigger::Once",
                                          {{"run_at", &Trigger::Once::run_at, schema::timestamp()}}};
const schema::Record<Trigger::Interval> kInterval{
    "struct variant ScheduleTrigger::Interval", {{"interval_secs", &Trigger::Interval::interval_secs, schema::u64()}}};
const schema::Record<Trigger::WindowFocus> kWindowFocus{"struct variant ScheduleTrigger::WindowFocus",
                                                        {{"title", &Trigger::WindowFocus::title, schema::string()}}};

// In the order of ScheduleTrigger::Variant.
const schema::Tagged<ScheduleTrigger> kTrigger{
    "internally tagged enum ScheduleTrigger",
    {{"once", kOnce}, {"interval", kInterval}, {"window_focus", kWindowFocus}}};

// The two run times may be missing from an object, not from the array form.
const schema::Record<Schedule> kSchedule{
    "struct Schedule",
    {{"id", &Schedule::id, schema::string()},
     {"name", &Schedule::name, schema::string()},
     {"target_type", &Schedule::target_type, kTarget},
     {"target_id", &Schedule::target_id, schema::string()},
     {"trigger", &Schedule::trigger, kTrigger.codec()},
     {"speed", &Schedule::speed, schema::f64()},
     {"loop_count", &Schedule::loop_count, schema::u32()},
     {"enabled", &Schedule::enabled, schema::boolean()},
     {"created_at", &Schedule::created_at, schema::timestamp()},
     {"last_run_at", &Schedule::last_run_at, schema::optional(schema::timestamp()), Presence::optional},
     {"next_run_at", &Schedule::next_run_at, schema::optional(schema::timestamp()), Presence::optional}}};
// Built from kSchedule, so an entry of a list has the same keys as a single schedule.
// disabled_for_missing_target has no row there, which is what keeps it out of the text.
const schema::Codec<std::vector<Schedule>> kSchedules = schema::list(kSchedule.codec());

// Read from the command's parsed argument only.
const schema::Record<CreateScheduleInput> kCreateInput{
    "struct CreateScheduleInput",
    {{"name", &CreateScheduleInput::name, schema::string()},
     {"target_type", &CreateScheduleInput::target_type, schema::string()},
     {"target_id", &CreateScheduleInput::target_id, schema::string()},
     {"trigger_type", &CreateScheduleInput::trigger_type, schema::string()},
     {"run_at", &CreateScheduleInput::run_at, schema::optional(schema::string()), Presence::optional},
     {"interval_secs", &CreateScheduleInput::interval_secs, schema::optional(schema::u64()), Presence::optional},
     {"window_title", &CreateScheduleInput::window_title, schema::optional(schema::string()), Presence::optional},
     {"speed", &CreateScheduleInput::speed, schema::f64()},
     {"loop_count", &CreateScheduleInput::loop_count, schema::u32()}}};

}  // namespace

// The index is not checked, so t must be one of the declared enumerators.
std::string_view target_type_name(TargetType t) { return kTargetNames[static_cast<std::size_t>(t)]; }

// Asks the same table that reads and writes the tag, so the name given here cannot drift from the
// one in the JSON.
std::string_view ScheduleTrigger::type_name() const { return kTrigger.tag_of(*this); }

// Reads the clock once and passes it on, so created_at and an interval's first run are measured
// from the same instant.
Result<Schedule> new_schedule(std::string name, TargetType target_type, std::string target_id, ScheduleTrigger trigger,
                              double speed, std::uint32_t loop_count) {
  return new_schedule(std::move(name), target_type, std::move(target_id), std::move(trigger), speed, loop_count,
                      utc_now());
}

Result<Schedule> new_schedule(std::string name, TargetType target_type, std::string target_id, ScheduleTrigger trigger,
                              double speed, std::uint32_t loop_count, Timestamp now) {
  Schedule s;
  s.id = new_uuid_v4();
  s.name = std::move(name);
  s.target_type = target_type;
  s.target_id = std::move(target_id);
  s.speed = speed;
  s.loop_count = loop_count;
  s.enabled = true;
  s.created_at = now;
  // once and iv point into trigger. A window focus trigger matches neither branch and leaves
  // next_run_at empty.
  if (const auto* once = std::get_if<ScheduleTrigger::Once>(&trigger.value)) {
    s.next_run_at = once->run_at;
  } else if (const auto* iv = std::get_if<ScheduleTrigger::Interval>(&trigger.value)) {
    // With now at 12:00:00 and an interval of 90, next_run_at becomes 12:01:30. add_seconds gives
    // nothing past the end of year 9999; the whole schedule is then refused.
    const auto next = add_seconds(now, iv->interval_secs);
    if (!next) return fail("実行間隔が大きすぎます: " + std::to_string(iv->interval_secs) + " 秒");
    s.next_run_at = *next;
  }
  // Moved last: the branches above still read the run time and the interval out of trigger.
  s.trigger = std::move(trigger);
  return s;
}

void write_target_type(json::Writer& w, TargetType t) { kTarget.write(w, t); }
void write_trigger(json::Writer& w, const ScheduleTrigger& t) { kTrigger.write(w, t); }
void write_schedule(json::Writer& w, const Schedule& s) { kSchedule.write(w, s); }

std::string schedule_to_json(const Schedule& s) { return schema::text_of(kSchedule, s, json::Layout::compact); }
std::string schedule_list_to_json(const std::vector<Schedule>& list) {
  return schema::text_of(kSchedules, list, json::Layout::compact);
}
std::string schedules_pretty_text(const std::vector<Schedule>& list) {
  return schema::text_of(kSchedules, list, json::Layout::pretty);
}

// The read_at calls hand a failure back in the Result, while kSchedule.read, used further down,
// throws json::ReadFailure.
Result<TargetType> read_target_type(json::Reader& r) { return schema::read_at(kTarget, r); }
Result<ScheduleTrigger> read_schedule_trigger(json::Reader& r) { return schema::read_at(kTrigger, r); }
Result<Schedule> read_schedule(json::Reader& r) { return schema::read_at(kSchedule, r); }
Result<std::vector<Schedule>> read_schedules(json::Reader& r) { return schema::read_at(kSchedules, r); }
Result<std::vector<Schedule>> parse_schedules(std::string_view text) { return schema::read_text(kSchedules, text); }

// Works in two passes over the same text: the first finds where each element starts, the second
// reads each element with a reader of its own, so a failure in one cannot disturb the position of
// the next.
Result<ScheduleEntries> parse_schedules_entrywise(std::string_view text) {
  // First the shape: an array of well-formed values, and where each starts.
  std::vector<std::size_t> starts;
  try {
    json::Reader r(text);
    r.read_list([&] {
      // Noted before skip_value, which moves the reader past the element.
      starts.push_back(r.index());
      r.skip_value();
    });
    r.end();
  } catch (const json::ReadFailure& f) {
    // Broken syntax anywhere in the text ends up here, and no entry is returned, not even those
    // before the break.
    return fail(f.text());
  }
  ScheduleEntries out;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    try {
      // The reader gets the whole text and an offset, not a cut-out piece, so a failure can be
      // placed within the file.
      json::Reader r(text, starts[i]);
      out.schedules.push_back(kSchedule.read(r));
    } catch (const json::ReadFailure& f) {
      SetAsideSchedule aside{i + 1, {}, f.field, f.text()};
      try {
        // Starts again at the entry, since the failed reader stopped somewhere inside it. Reading
        // plain content applies no schema, so the id is found even when another field has the
        // wrong type.
        json::Reader r(text, starts[i]);
        const json::Content entry = r.read_content();
        for (const auto& [key, value] : entry.map) {
          if (key == "id" && value.kind == json::Content::Kind::string) aside.id = value.s;
        }
      } catch (const json::ReadFailure&) {
        // Named by its position alone.
      }
      out.set_aside.push_back(std::move(aside));
    }
  }
  return out;
}

// target_type and trigger_type are read as plain text here, so an unknown name passes this step
// and is left to the caller.
Result<CreateScheduleInput> read_create_schedule_input(const nlohmann::json& value) {
  return json::catch_read<CreateScheduleInput>(
      [&] { return kCreateInput.from(json::Content::from_value(value), "fewer elements in array"); });
}

}  // namespace velistra::storage
