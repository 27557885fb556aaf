#include "storage/schema/schedule.h"

#include "storage/uuid.h"

namespace velistra::storage {

namespace {

using json::Content;
using json::Presence;
using json::RecordSpec;

const std::vector<std::string_view> kTargetNames = {"macro", "script"};
const std::vector<std::string_view> kTriggerTags = {"once", "interval", "window_focus"};
constexpr std::string_view kTriggerExpecting = "internally tagged enum ScheduleTrigger";

const RecordSpec kOnce{"struct variant ScheduleTrigger::Once",
                       "struct variant ScheduleTrigger::Once with 1 element",
                       {{"run_at"}}};
const RecordSpec kInterval{"struct variant ScheduleTrigger::Interval",
                           "struct variant ScheduleTrigger::Interval with 1 element",
                           {{"interval_secs"}}};
const RecordSpec kWindowFocus{"struct variant ScheduleTrigger::WindowFocus",
                              "struct variant ScheduleTrigger::WindowFocus with 1 element",
                              {{"title"}}};

const RecordSpec kSchedule{"struct Schedule",
                           "struct Schedule with 11 elements",
                           {{"id"},
                            {"name"},
                            {"target_type"},
                            {"target_id"},
                            {"trigger"},
                            {"speed"},
                            {"loop_count"},
                            {"enabled"},
                            {"created_at"},
                            {"last_run_at", Presence::optional},
                            {"next_run_at", Presence::optional}}};

const RecordSpec kCreateInput{"struct CreateScheduleInput",
                              "struct CreateScheduleInput with 9 elements",
                              {{"name"},
                               {"target_type"},
                               {"target_id"},
                               {"trigger_type"},
                               {"run_at", Presence::optional},
                               {"interval_secs", Presence::optional},
                               {"window_title", Presence::optional},
                               {"speed"},
                               {"loop_count"}}};

ScheduleTrigger decode_trigger(std::size_t tag, const Content& rest) {
  switch (tag) {
    case 0: {
      ScheduleTrigger::Once o;
      json::content_record(rest, kOnce, [&](std::size_t, const Content& v) { o.run_at = json::content_timestamp(v); });
      return o;
    }
    case 1: {
      ScheduleTrigger::Interval iv;
      json::content_record(rest, kInterval,
                           [&](std::size_t, const Content& v) { iv.interval_secs = json::content_u64(v); });
      return iv;
    }
    default: {
      ScheduleTrigger::WindowFocus wf;
      json::content_record(rest, kWindowFocus,
                           [&](std::size_t, const Content& v) { wf.title = json::content_string(v); });
      return wf;
    }
  }
}

ScheduleTrigger read_trigger(json::Reader& r) {
  ScheduleTrigger out;
  r.read_tagged(kTriggerExpecting, kTriggerTags,
                [&](std::size_t tag, Content& rest) { out = decode_trigger(tag, rest); });
  return out;
}

std::optional<Timestamp> read_opt_timestamp(json::Reader& r) {
  if (r.read_null()) return std::nullopt;
  return r.read_timestamp();
}

Schedule read_impl(json::Reader& r) {
  Schedule s;
  r.read_record(kSchedule, [&](std::size_t i) {
    switch (i) {
      case 0: s.id = r.read_string(); break;
      case 1: s.name = r.read_string(); break;
      case 2: s.target_type = static_cast<TargetType>(r.read_unit_enum(kTargetNames)); break;
      case 3: s.target_id = r.read_string(); break;
      case 4: s.trigger = read_trigger(r); break;
      case 5: s.speed = r.read_f64(); break;
      case 6: s.loop_count = r.read_u32(); break;
      case 7: s.enabled = r.read_bool(); break;
      case 8: s.created_at = r.read_timestamp(); break;
      case 9: s.last_run_at = read_opt_timestamp(r); break;
      default: s.next_run_at = read_opt_timestamp(r); break;
    }
  });
  return s;
}

std::vector<Schedule> read_list_impl(json::Reader& r) {
  std::vector<Schedule> out;
  r.read_list([&] { out.push_back(read_impl(r)); });
  return out;
}

void write_opt_timestamp(json::Writer& w, const std::optional<Timestamp>& t) {
  if (t) w.string(format_rfc3339(*t));
  else w.null();
}

std::string list_text(const std::vector<Schedule>& list, json::Layout layout) {
  json::Writer w(layout);
  w.begin_array();
  for (const auto& s : list) write_schedule(w, s);
  w.end_array();
  return w.take();
}

}  // namespace

std::string_view target_type_name(TargetType t) { return kTargetNames[static_cast<std::size_t>(t)]; }

std::optional<TargetType> target_type_from_name(std::string_view name) {
  if (name == "macro") return TargetType::Macro;
  if (name == "script") return TargetType::Script;
  return std::nullopt;
}

std::string_view ScheduleTrigger::type_name() const { return kTriggerTags[value.index()]; }

Result<Schedule> new_schedule(std::string name, TargetType target_type, std::string target_id,
                              ScheduleTrigger trigger, double speed, std::uint32_t loop_count) {
  return new_schedule(std::move(name), target_type, std::move(target_id), std::move(trigger), speed,
                      loop_count, utc_now());
}

Result<Schedule> new_schedule(std::string name, TargetType target_type, std::string target_id,
                              ScheduleTrigger trigger, double speed, std::uint32_t loop_count,
                              Timestamp now) {
  Schedule s;
  s.id = new_uuid_v4();
  s.name = std::move(name);
  s.target_type = target_type;
  s.target_id = std::move(target_id);
  s.speed = speed;
  s.loop_count = loop_count;
  s.enabled = true;
  s.created_at = now;
  if (const auto* once = std::get_if<ScheduleTrigger::Once>(&trigger.value)) {
    s.next_run_at = once->run_at;
  } else if (const auto* iv = std::get_if<ScheduleTrigger::Interval>(&trigger.value)) {
    const auto next = add_seconds(now, iv->interval_secs);
    if (!next) return fail("実行間隔が大きすぎます: " + std::to_string(iv->interval_secs) + " 秒");
    s.next_run_at = *next;
  }
  s.trigger = std::move(trigger);
  return s;
}

void write_target_type(json::Writer& w, TargetType t) { w.string(target_type_name(t)); }

void write_trigger(json::Writer& w, const ScheduleTrigger& t) {
  w.begin_object();
  w.key("type");
  w.string(t.type_name());
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ScheduleTrigger::Once>) {
          w.key("run_at");
          w.string(format_rfc3339(v.run_at));
        } else if constexpr (std::is_same_v<T, ScheduleTrigger::Interval>) {
          w.key("interval_secs");
          w.u64(v.interval_secs);
        } else {
          w.key("title");
          w.string(v.title);
        }
      },
      t.value);
  w.end_object();
}

void write_schedule(json::Writer& w, const Schedule& s) {
  w.begin_object();
  w.key("id");
  w.string(s.id);
  w.key("name");
  w.string(s.name);
  w.key("target_type");
  write_target_type(w, s.target_type);
  w.key("target_id");
  w.string(s.target_id);
  w.key("trigger");
  write_trigger(w, s.trigger);
  w.key("speed");
  w.f64(s.speed);
  w.key("loop_count");
  w.u64(s.loop_count);
  w.key("enabled");
  w.boolean(s.enabled);
  w.key("created_at");
  w.string(format_rfc3339(s.created_at));
  w.key("last_run_at");
  write_opt_timestamp(w, s.last_run_at);
  w.key("next_run_at");
  write_opt_timestamp(w, s.next_run_at);
  w.end_object();
}

std::string schedule_to_json(const Schedule& s) {
  json::Writer w(json::Layout::compact);
  write_schedule(w, s);
  return w.take();
}

std::string schedule_list_to_json(const std::vector<Schedule>& list) {
  return list_text(list, json::Layout::compact);
}

std::string schedules_pretty_text(const std::vector<Schedule>& list) {
  return list_text(list, json::Layout::pretty);
}

Result<TargetType> read_target_type(json::Reader& r) {
  return json::catch_read<TargetType>([&] { return static_cast<TargetType>(r.read_unit_enum(kTargetNames)); });
}

Result<ScheduleTrigger> read_schedule_trigger(json::Reader& r) {
  return json::catch_read<ScheduleTrigger>([&] { return read_trigger(r); });
}

Result<Schedule> read_schedule(json::Reader& r) {
  return json::catch_read<Schedule>([&] { return read_impl(r); });
}

Result<std::vector<Schedule>> read_schedules(json::Reader& r) {
  return json::catch_read<std::vector<Schedule>>([&] { return read_list_impl(r); });
}

Result<std::vector<Schedule>> parse_schedules(std::string_view text) {
  return json::read_whole<std::vector<Schedule>>(text, [](json::Reader& r) { return read_list_impl(r); });
}

Result<CreateScheduleInput> read_create_schedule_input(const nlohmann::json& value) {
  return json::catch_read<CreateScheduleInput>([&] {
    const Content c = Content::from_value(value);
    CreateScheduleInput in;
    auto opt_string = [](const Content& v) -> std::optional<std::string> {
      if (v.kind == Content::Kind::null) return std::nullopt;
      return json::content_string(v);
    };
    json::content_record(
        c, kCreateInput,
        [&](std::size_t i, const Content& v) {
          switch (i) {
            case 0: in.name = json::content_string(v); break;
            case 1: in.target_type = json::content_string(v); break;
            case 2: in.target_id = json::content_string(v); break;
            case 3: in.trigger_type = json::content_string(v); break;
            case 4: in.run_at = opt_string(v); break;
            case 5:
              if (v.kind == Content::Kind::null) in.interval_secs.reset();
              else in.interval_secs = json::content_u64(v);
              break;
            case 6: in.window_title = opt_string(v); break;
            case 7: in.speed = json::content_f64(v); break;
            default: in.loop_count = json::content_u32(v); break;
          }
        },
        "fewer elements in array");
    return in;
  });
}

}  // namespace velistra::storage
