// Every record kind through its public reader and writer: the bytes it writes
// in both layouts, what a read gives back (written again, compact), and the
// failure texts for missing, wrong-typed, repeated and unknown fields and for
// the array forms.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "storage/schema/records.h"

namespace velistra::storage {
namespace {

// Dereferences the parse result unchecked, so a literal that is not a valid RFC 3339 time must not
// be passed. The fraction is kept to the nanosecond, as the .123456789 in small_script() shows.
Timestamp at(const char* text) { return *parse_rfc3339(text); }

// Runs one record writer and returns the text it made. The writer is passed as a plain function
// pointer, so the same helper serves each record kind and both layouts.
template <class T>
std::string text_of(void (*write)(json::Writer&, const T&), const T& value, json::Layout layout) {
  // Each call gets a new Writer, so no nesting or indent is carried over from an earlier record.
  json::Writer w(layout);
  write(w, value);
  return w.take();
}

// A read of a whole text at a reader's position, answered as the compact text
// of the result or as "error: <failure text>".
template <class T>
std::string reread(std::string_view text, Result<T> (*read)(json::Reader&), void (*write)(json::Writer&, const T&)) {
  // Failures arrive in two ways: a reader may return a Result holding an error, or
  // json::ReadFailure may be thrown on the way. Both are turned into the same "error: " form, so
  // the tables need not know which one a fault uses.
  try {
    json::Reader r(text);
    auto v = read(r);
    if (!v) return "error: " + v.error().message;
    r.end();
    // Writing the record back makes defaults visible: a field that was absent in the input appears
    // in the answer with the value it was given.
    return text_of(write, *v, json::Layout::compact);
  } catch (const json::ReadFailure& f) {
    // The text of a thrown failure includes its line and column, so it can be compared as it
    // stands.
    return "error: " + f.text();
  }
}

// The counterpart of reread() for functions that take a whole text or a parsed value and return a
// Result. T cannot be deduced from a lambda passed as std::function, which is why the callers
// spell it out.
template <class T>
std::string answer(const Result<T>& v, const std::function<std::string(const T&)>& text) {
  if (!v) return "error: " + v.error().message;
  return text(*v);
}

// A list of records as its writer for one record writes them.
template <class T, void (*Write)(json::Writer&, const T&)>
void write_list(json::Writer& w, const std::vector<T>& list) {
  // Write is a template argument and not a parameter, so write_list<MacroData, write_macro_data>
  // has exactly the function pointer type that reread() asks for. An empty list gives [].
  w.begin_array();
  for (const auto& e : list) Write(w, e);
  w.end_array();
}
// Gives write_target_type the shape of a Writer and a const reference, which reread() takes as a
// function pointer.
void write_target(json::Writer& w, const TargetType& t) { write_target_type(w, t); }

// Shows the nine fields of the input joined by bars, in the order in which the array form lists
// them. For example ["n","macro","t","once",null,5,null,2,3] gives n|macro|t|once|-|5|-|2.0|3.
std::string create_input_text(const CreateScheduleInput& in) {
  // Shows an absent optional as a dash. The if constexpr is needed because std::to_string does not
  // take a std::string: the branch that does not fit the type must be dropped at compile time, as
  // this lambda serves both texts and numbers.
  auto opt = [](const auto& v) -> std::string {
    if (!v) return "-";
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>)
      return *v;
    else
      return std::to_string(*v);
  };
  // speed goes through format_f64 to look like a number in the written files: 2 becomes 2.0, where
  // std::to_string would give 2.000000.
  return in.name + "|" + in.target_type + "|" + in.target_id + "|" + in.trigger_type + "|" + opt(in.run_at) + "|" +
         opt(in.interval_secs) + "|" + opt(in.window_title) + "|" + json::format_f64(in.speed) + "|" +
         std::to_string(in.loop_count);
}

// Reads `text` as the record kind `what` and answers what reread() answers.
std::string read_as(const std::string& what, std::string_view text) {
  using nlohmann::json;
  // Goes through the public whole-text parser. A defaulted field counts as filled in the array
  // form: [1,"i","n"] has three values, description takes its default as the fourth, and the read
  // stops at created_at, so the message says length 4. [1,"i"] stops at the required name and says
  // length 2.
  if (what == "macro") {
    return answer<MacroData>(parse_macro_data(text), [](const MacroData& m) { return macro_data_to_json(m); });
  }
  // The names ending in _at run the reader that starts at a position in a larger text; reread()
  // adds the check for the end of the text. The answer must match that of the whole-text parser
  // for the same input.
  if (what == "macro_at") return reread<MacroData>(text, read_macro_data, write_macro_data);
  // A list that is not an array is refused before its first byte is consumed, so {} is reported at
  // column 0. In [5] the number has been consumed when the fault is found, which gives column 2.
  if (what == "macro_list")
    return reread<std::vector<MacroData>>(text, read_macro_list, write_list<MacroData, write_macro_data>);
  // A wrong field of an event in object form is reported at the end of the object, since the type
  // may come after the fields. A repeated delay in {"type":"wait","delay":1,"delay":1} is
  // therefore placed at column 35, the closing brace, while a macro reports a repeated key at the
  // key itself.
  if (what == "event") return reread<MacroEvent>(text, read_macro_event, write_macro_event);
  // The first case for this kind sends all seven variants in array form and expects them back as
  // objects with named keys, so it also fixes the order of the values behind each tag.
  if (what == "events")
    return reread<std::vector<MacroEvent>>(text, read_macro_events, write_list<MacroEvent, write_macro_event>);
  // Here nlohmann parses the text first and the reader sees a finished value. The messages are
  // worded like those of the event kind but end before "at line", because a parsed value has no
  // place in a text.
  if (what == "event_value") {
    return answer<MacroEvent>(macro_event_from_value(json::parse(text)), [](const MacroEvent& e) {
      // Inside this function json means nlohmann::json, so the project's own json namespace has to
      // be written as storage::json.
      return text_of(write_macro_event, e, storage::json::Layout::compact);
    });
  }
  // The folder may be missing at the end of an array: ["i","n",3,time] is complete, while
  // ["i","n",3] lacks updated_at and gives length 3. Giving folder twice is a fault even when both
  // are null, so a key counts as seen whatever its value.
  if (what == "macro_meta") return reread<MacroMeta>(text, read_macro_meta, write_macro_meta);
  // Reads the bare list of entries, without the object that holds version and entries around it.
  if (what == "macro_entries")
    return reread<std::vector<MacroMeta>>(text, read_macro_index_entries, write_list<MacroMeta, write_macro_meta>);
  // Keys may come in either order and are written with version first. A fault inside an entry
  // keeps its own place: in {"version":1,"entries":[{}]} the missing id is reported at column 26,
  // the inner closing brace.
  if (what == "macro_index") {
    return answer<MacroIndex>(parse_macro_index(text), [](const MacroIndex& i) {
      return text_of(write_macro_index, i, storage::json::Layout::compact);
    });
  }
  // The same index record read through a json::Reader, as part of a longer text would be.
  if (what == "macro_index_at") return reread<MacroIndex>(text, read_macro_index, write_macro_index);
  // description and folder may be missing, but content may not, although an empty content is
  // valid. An array of six values is complete and gets a null folder; an eighth value is reported
  // as trailing characters at its own place.
  if (what == "script") {
    return answer<ScriptData>(parse_script_data(text), [](const ScriptData& s) { return script_data_to_json(s); });
  }
  // Uses the six-value array, so the default for the missing folder is checked on this path too.
  if (what == "script_at") return reread<ScriptData>(text, read_script_data, write_script_data);
  // The outer array is the list and each inner one a script in array form, which the answer turns
  // into objects.
  if (what == "script_list")
    return reread<std::vector<ScriptData>>(text, read_script_list, write_list<ScriptData, write_script_data>);
  // Two of four values give "invalid length 2", because updated_at is the next required field. In
  // object form the order of the keys is free and the writer restores it.
  if (what == "script_meta") return reread<ScriptMeta>(text, read_script_meta, write_script_meta);
  // Just the empty list is tried here; it must come back as [] and not as an error.
  if (what == "script_entries") {
    return reread<std::vector<ScriptMeta>>(text, read_script_index_entries, write_list<ScriptMeta, write_script_meta>);
  }
  // This record has a single field, so its array form is a list within a list: [[]] is an index
  // without entries, while [] is a record without its field and fails with length 0. In [[],1] the
  // extra value stands at column 5.
  if (what == "script_index") {
    return answer<ScriptIndex>(parse_script_index(text), [](const ScriptIndex& i) {
      return text_of(write_script_index, i, storage::json::Layout::compact);
    });
  }
  // Reads the object form here; the array forms are covered by the whole-text case.
  if (what == "script_index_at") return reread<ScriptIndex>(text, read_script_index, write_script_index);
  // The two run times may be left out of an object but not out of an array: nine values fail with
  // "invalid length 9" because last_run_at has no value, and null has to be written for it. This
  // differs from macros, whose array may end early.
  if (what == "schedules") {
    return answer<std::vector<Schedule>>(parse_schedules(text),
                                         [](const std::vector<Schedule>& l) { return schedule_list_to_json(l); });
  }
  // Feeds the same input as the first schedules case and expects the same answer, which ties the
  // two readers together.
  if (what == "schedules_at")
    return reread<std::vector<Schedule>>(text, read_schedules, write_list<Schedule, write_schedule>);
  // Reads one schedule without a list around it; an empty array names the record and its 11
  // elements.
  if (what == "schedule") return reread<Schedule>(text, read_schedule, write_schedule);
  // Keys of other trigger kinds are skipped without a look at their value, so "title":1 does no
  // harm on a once trigger. The run time is brought to UTC: 09:00:00+09:00 is written back as
  // 00:00:00Z.
  if (what == "trigger") return reread<ScheduleTrigger>(text, read_schedule_trigger, write_trigger);
  // A target may be a string or an object with one key. The value behind the key must be null, so
  // {"macro":1} fails with "expected unit". Both forms are written back as the string.
  if (what == "target") return reread<TargetType>(text, read_target_type, write_target);
  // Unlike settings, the array form needs a value for each of the nine fields, and null stands for
  // an absent optional one. Four values give length 4 and ten are refused as too many. target_type
  // and trigger_type stay plain text at this step.
  if (what == "create_input") {
    return answer<CreateScheduleInput>(read_create_schedule_input(json::parse(text)), create_input_text);
  }
  // Each setting has a default, so {} is a full record and ["F1","F2"] sets the first two keys
  // alone. null does not mean "use the default": ["F1",null] is a type error. A threshold of -1e-7
  // is read and written back, so the reader applies no range to it.
  if (what == "settings") {
    return answer<AppSettings>(parse_settings(text), [](const AppSettings& s) { return settings_to_json(s); });
  }
  // An empty array is accepted here and gives the defaults, where the records with required fields
  // answer "invalid length 0".
  if (what == "settings_at") return reread<AppSettings>(text, read_settings, write_settings);
  // The five texts are all required, and their keys may come in any order. A sixth value in an
  // array entry is reported where it stands, at column 28 in the case below.
  if (what == "log") {
    return answer<std::vector<LogEntry>>(parse_log_entries(text),
                                         [](const std::vector<LogEntry>& l) { return log_entries_to_json(l); });
  }
  // Checks the empty list on the reader path, together with the end of the text.
  if (what == "log_at")
    return reread<std::vector<LogEntry>>(text, read_log_entries, write_list<LogEntry, write_log_entry>);
  // target_type and status are not compared with known words: "t" and "x" read as well as "macro"
  // and "ok".
  if (what == "log_entry") return reread<LogEntry>(text, read_log_entry, write_log_entry);
  // An unknown key such as images is skipped with its whole value. Records inside the lists are
  // checked as they are met, so {"scripts":[{}]} reports the script's missing id at column 14 and
  // not the missing version of the bundle.
  if (what == "bundle") {
    return answer<ExportBundle>(read_export_bundle(text), [](const ExportBundle& b) {
      return text_of(write_export_bundle, b, storage::json::Layout::compact);
    });
  }
  if (what == "bundle_at") {
    // The cast names the overload that takes a json::Reader; the branch above calls the one for a
    // text under the same name.
    return reread<ExportBundle>(text, static_cast<Result<ExportBundle> (*)(storage::json::Reader&)>(read_export_bundle),
                                write_export_bundle);
  }
  // No expected answer has this form, so a misspelt name in the table fails its case and prints
  // the name.
  return "no reader " + what;
}

struct WriteCase {
  std::string what;
  std::string compact;
  std::string pretty;
};

// The values are chosen to differ from the defaults and from each other: version 2, and a scroll
// of 1, 2, 3, -4, 5 in which a swapped field would show. folder and coord_origin stay unset and
// come out as null in the bundle.
MacroData small_macro() {
  MacroData m;
  m.version = 2;
  m.id = "m1";
  m.name = "n";
  m.description = "d";
  m.created_at = at("2024-05-01T00:00:00Z");
  // One microsecond needs six fraction digits, so this is written as .000001Z and not cut to three
  // digits.
  m.updated_at = at("2024-05-02T00:00:00.000001Z");
  m.events = {MacroEvent::Scroll{1, 2, 3, -4, 5}};
  return m;
}

// Sets each field that the writer puts out, so the golden text for a script shows no defaults.
ScriptData small_script() {
  ScriptData s;
  s.id = "s1";
  s.name = "n";
  s.description = "d";
  s.content = "WAIT 1\n";
  s.created_at = at("2024-05-01T00:00:00Z");
  // Nine digits are the longest fraction used here; together with .500 and .000001 it covers the
  // three lengths.
  s.updated_at = at("2024-05-01T00:00:00.123456789Z");
  s.folder = "f";
  return s;
}

TEST(SchemaGolden, WrittenBytesInBothLayouts) {
  // Returns the compact text first and the pretty one second, the same order as in the expected
  // table, so the two can be compared member by member.
  const auto both = [](auto write, const auto& value) {
    return std::pair{text_of(write, value, json::Layout::compact), text_of(write, value, json::Layout::pretty)};
  };
  MacroData origin = small_macro();
  origin.events.clear();
  // An empty folder is not an absent one: it is written as "" while an unset folder gives null.
  // The loss of that difference would show in this case.
  origin.folder = "";
  // A negative and a zero coordinate check that an origin of 0 is still written as a value and not
  // taken for a missing one.
  origin.coord_origin = std::pair{-1, 0};
  // The count of 4 is given by hand and not worked out from a list, so that the entry differs from
  // the one made by macro_meta_from() in the index case.
  const MacroMeta meta{"m1", "n", 4, at("2024-05-01T00:00:00Z"), "f"};
  const ScriptMeta smeta{"s1", "n", at("2024-05-01T00:00:00Z"), std::nullopt};
  // Set field by field and without new_schedule(), so the id and the times are fixed and the whole
  // text can be compared.
  Schedule sched;
  sched.id = "s";
  sched.name = "n";
  sched.target_type = TargetType::Script;
  sched.target_id = "t";
  sched.trigger = ScheduleTrigger::Once{at("2024-05-01T00:00:00.5Z")};
  sched.speed = 0.25;
  // Zero is written as it is; the record itself does not give it another value.
  sched.loop_count = 0;
  sched.enabled = false;
  sched.created_at = at("2024-05-01T00:00:00Z");
  // This schedule has a last run and no next one, and focus below has the reverse. Between them
  // each of the two times is written once as a text and once as null.
  sched.last_run_at = at("2024-05-01T01:00:00Z");
  // A copy of the schedule above, so the fields not changed here, such as the id and created_at,
  // are the same in both texts.
  Schedule focus = sched;
  focus.target_type = TargetType::Macro;
  focus.trigger = ScheduleTrigger::WindowFocus{"メモ帳 \"1\""};
  // A whole speed is written as 1.0, next to the 0.25 of the first schedule.
  focus.speed = 1;
  // Needed because the copy brought last_run_at along; without the reset the expected null would
  // not appear.
  focus.last_run_at.reset();
  focus.next_run_at = at("2024-05-01T02:00:00Z");
  // play_hotkey and pause_hotkey are left alone and must come out as F5 and F6. The port is the
  // largest 16-bit unsigned value.
  AppSettings settings;
  settings.record_hotkey = "Ctrl+R";
  settings.find_image_threshold = 0.5;
  settings.mouse_move_interval_ms = 16;
  settings.use_relative_coords = true;
  settings.mcp_port = 65535;
  // version and app are not set, so the expected text relies on their defaults, 1 and "velistra".
  ExportBundle bundle;
  bundle.exported_at = at("2024-05-01T00:00:00Z");
  bundle.macros = {small_macro()};
  bundle.scripts = {small_script()};
  // exported_at is left unset as well; a default Timestamp is written as 1970-01-01T00:00:00Z.
  ExportBundle empty_bundle;
  empty_bundle.version = 3;
  empty_bundle.app = "x";

  // The index case joins a hand-made entry with one derived from origin, whose events were
  // cleared, so its count is 0 and its folder is "". The default MacroIndex has version 1. The tab
  // in the log entry must be escaped, while the non-ASCII status stays as it is.
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"macro with origin", both(write_macro_data, origin)},
      {"macro meta", both(write_macro_meta, meta)},
      {"macro index", both(write_macro_index, MacroIndex{5, {meta, macro_meta_from(origin)}})},
      {"empty macro index", both(write_macro_index, MacroIndex{})},
      {"script", both(write_script_data, small_script())},
      {"script meta", both(write_script_meta, smeta)},
      {"script index", both(write_script_index, ScriptIndex{{smeta}})},
      {"empty script index", both(write_script_index, ScriptIndex{})},
      {"schedule once", both(write_schedule, sched)},
      {"schedule focus", both(write_schedule, focus)},
      {"trigger interval", both(write_trigger, ScheduleTrigger(ScheduleTrigger::Interval{0}))},
      {"settings", both(write_settings, settings)},
      {"log entry", both(write_log_entry, LogEntry{"i", "n\t", "script", "2024-05-01T00:00:00+00:00", "失敗"})},
      {"bundle", both(write_export_bundle, bundle)},
      {"empty bundle", both(write_export_bundle, empty_bundle)},
  };
  // Looked up by the name used in the list of cases, so the order of the entries has no meaning. A
  // new case needs an entry here under the same name, with the compact text first.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"macro with origin",
       {R"({"version":2,"id":"m1","name":"n","description":"d","created_at":"2024-05-01T00:00:00Z",)"
        R"("updated_at":"2024-05-02T00:00:00.000001Z","events":[],"folder":"","coord_origin":[-1,0]})",
        "{\n  \"version\": 2,\n  \"id\": \"m1\",\n  \"name\": \"n\",\n  \"description\": \"d\",\n"
        "  \"created_at\": \"2024-05-01T00:00:00Z\",\n  \"updated_at\": \"2024-05-02T00:00:00.000001Z\",\n"
        "  \"events\": [],\n  \"folder\": \"\",\n  \"coord_origin\": [\n    -1,\n    0\n  ]\n}"}},
      {"macro meta",
       {R"({"id":"m1","name":"n","event_count":4,"updated_at":"2024-05-01T00:00:00Z","folder":"f"})",
        "{\n  \"id\": \"m1\",\n  \"name\": \"n\",\n  \"event_count\": 4,\n"
        "  \"updated_at\": \"2024-05-01T00:00:00Z\",\n  \"folder\": \"f\"\n}"}},
      {"macro index",
       {R"({"version":5,"entries":[{"id":"m1","name":"n","event_count":4,"updated_at":"2024-05-01T00:00:00Z",)"
        R"("folder":"f"},{"id":"m1","name":"n","event_count":0,"updated_at":"2024-05-02T00:00:00.000001Z",)"
        R"("folder":""}]})",
        "{\n  \"version\": 5,\n  \"entries\": [\n    {\n      \"id\": \"m1\",\n      \"name\": \"n\",\n"
        "      \"event_count\": 4,\n      \"updated_at\": \"2024-05-01T00:00:00Z\",\n      \"folder\": \"f\"\n"
        "    },\n    {\n      \"id\": \"m1\",\n      \"name\": \"n\",\n      \"event_count\": 0,\n"
        "      \"updated_at\": \"2024-05-02T00:00:00.000001Z\",\n      \"folder\": \"\"\n    }\n  ]\n}"}},
      {"empty macro index", {R"({"version":1,"entries":[]})", "{\n  \"version\": 1,\n  \"entries\": []\n}"}},
      {"script",
       {R"({"id":"s1","name":"n","description":"d","content":"WAIT 1\n","created_at":"2024-05-01T00:00:00Z",)"
        R"("updated_at":"2024-05-01T00:00:00.123456789Z","folder":"f"})",
        "{\n  \"id\": \"s1\",\n  \"name\": \"n\",\n  \"description\": \"d\",\n  \"content\": \"WAIT 1\\n\",\n"
        "  \"created_at\": \"2024-05-01T00:00:00Z\",\n  \"updated_at\": \"2024-05-01T00:00:00.123456789Z\",\n"
        "  \"folder\": \"f\"\n}"}},
      {"script meta",
       {R"({"id":"s1","name":"n","updated_at":"2024-05-01T00:00:00Z","folder":null})",
        "{\n  \"id\": \"s1\",\n  \"name\": \"n\",\n  \"updated_at\": \"2024-05-01T00:00:00Z\",\n"
        "  \"folder\": null\n}"}},
      {"script index",
       {R"({"entries":[{"id":"s1","name":"n","updated_at":"2024-05-01T00:00:00Z","folder":null}]})",
        "{\n  \"entries\": [\n    {\n      \"id\": \"s1\",\n      \"name\": \"n\",\n"
        "      \"updated_at\": \"2024-05-01T00:00:00Z\",\n      \"folder\": null\n    }\n  ]\n}"}},
      {"empty script index", {R"({"entries":[]})", "{\n  \"entries\": []\n}"}},
      {"schedule once",
       {R"({"id":"s","name":"n","target_type":"script","target_id":"t","trigger":{"type":"once",)"
        R"("run_at":"2024-05-01T00:00:00.500Z"},"speed":0.25,"loop_count":0,"enabled":false,)"
        R"("created_at":"2024-05-01T00:00:00Z","last_run_at":"2024-05-01T01:00:00Z","next_run_at":null})",
        "{\n  \"id\": \"s\",\n  \"name\": \"n\",\n  \"target_type\": \"script\",\n  \"target_id\": \"t\",\n"
        "  \"trigger\": {\n    \"type\": \"once\",\n    \"run_at\": \"2024-05-01T00:00:00.500Z\"\n  },\n"
        "  \"speed\": 0.25,\n  \"loop_count\": 0,\n  \"enabled\": false,\n"
        "  \"created_at\": \"2024-05-01T00:00:00Z\",\n  \"last_run_at\": \"2024-05-01T01:00:00Z\",\n"
        "  \"next_run_at\": null\n}"}},
      {"schedule focus",
       {R"({"id":"s","name":"n","target_type":"macro","target_id":"t","trigger":{"type":"window_focus",)"
        R"("title":"メモ帳 \"1\""},"speed":1.0,"loop_count":0,"enabled":false,)"
        R"("created_at":"2024-05-01T00:00:00Z","last_run_at":null,"next_run_at":"2024-05-01T02:00:00Z"})",
        "{\n  \"id\": \"s\",\n  \"name\": \"n\",\n  \"target_type\": \"macro\",\n  \"target_id\": \"t\",\n"
        "  \"trigger\": {\n    \"type\": \"window_focus\",\n    \"title\": \"メモ帳 \\\"1\\\"\"\n  },\n"
        "  \"speed\": 1.0,\n  \"loop_count\": 0,\n  \"enabled\": false,\n"
        "  \"created_at\": \"2024-05-01T00:00:00Z\",\n  \"last_run_at\": null,\n"
        "  \"next_run_at\": \"2024-05-01T02:00:00Z\"\n}"}},
      {"trigger interval",
       {R"({"type":"interval","interval_secs":0})", "{\n  \"type\": \"interval\",\n  \"interval_secs\": 0\n}"}},
      {"settings",
       {R"({"record_hotkey":"Ctrl+R","play_hotkey":"F5","pause_hotkey":"F6","find_image_threshold":0.5,)"
        R"("mouse_move_interval_ms":16,"use_relative_coords":true,"mcp_port":65535})",
        "{\n  \"record_hotkey\": \"Ctrl+R\",\n  \"play_hotkey\": \"F5\",\n  \"pause_hotkey\": \"F6\",\n"
        "  \"find_image_threshold\": 0.5,\n  \"mouse_move_interval_ms\": 16,\n  \"use_relative_coords\": true,\n"
        "  \"mcp_port\": 65535\n}"}},
      {"log entry",
       {R"({"id":"i","name":"n\t","target_type":"script","started_at":"2024-05-01T00:00:00+00:00","status":"失敗"})",
        "{\n  \"id\": \"i\",\n  \"name\": \"n\\t\",\n  \"target_type\": \"script\",\n"
        "  \"started_at\": \"2024-05-01T00:00:00+00:00\",\n  \"status\": \"失敗\"\n}"}},
      {"bundle",
       {R"({"version":1,"app":"velistra","exported_at":"2024-05-01T00:00:00Z","macros":[{"version":2,"id":"m1",)"
        R"("name":"n","description":"d","created_at":"2024-05-01T00:00:00Z",)"
        R"("updated_at":"2024-05-02T00:00:00.000001Z","events":[{"type":"scroll","delay":1,"x":2,"y":3,)"
        R"("delta_x":-4,"delta_y":5}],"folder":null,"coord_origin":null}],"scripts":[{"id":"s1","name":"n",)"
        R"("description":"d","content":"WAIT 1\n","created_at":"2024-05-01T00:00:00Z",)"
        R"("updated_at":"2024-05-01T00:00:00.123456789Z","folder":"f"}]})",
        "{\n  \"version\": 1,\n  \"app\": \"velistra\",\n  \"exported_at\": \"2024-05-01T00:00:00Z\",\n"
        "  \"macros\": [\n    {\n      \"version\": 2,\n      \"id\": \"m1\",\n      \"name\": \"n\",\n"
        "      \"description\": \"d\",\n      \"created_at\": \"2024-05-01T00:00:00Z\",\n"
        "      \"updated_at\": \"2024-05-02T00:00:00.000001Z\",\n      \"events\": [\n        {\n"
        "          \"type\": \"scroll\",\n          \"delay\": 1,\n          \"x\": 2,\n          \"y\": 3,\n"
        "          \"delta_x\": -4,\n          \"delta_y\": 5\n        }\n      ],\n      \"folder\": null,\n"
        "      \"coord_origin\": null\n    }\n  ],\n  \"scripts\": [\n    {\n      \"id\": \"s1\",\n"
        "      \"name\": \"n\",\n      \"description\": \"d\",\n      \"content\": \"WAIT 1\\n\",\n"
        "      \"created_at\": \"2024-05-01T00:00:00Z\",\n"
        "      \"updated_at\": \"2024-05-01T00:00:00.123456789Z\",\n      \"folder\": \"f\"\n    }\n  ]\n}"}},
      {"empty bundle",
       {R"({"version":3,"app":"x","exported_at":"1970-01-01T00:00:00Z","macros":[],"scripts":[]})",
        "{\n  \"version\": 3,\n  \"app\": \"x\",\n  \"exported_at\": \"1970-01-01T00:00:00Z\",\n"
        "  \"macros\": [],\n  \"scripts\": []\n}"}},
  };
  for (const auto& [name, texts] : cases) {
    // Stops before the lookups below, since at() throws for a name that is not in the map. The
    // message shows which case has no expected text.
    ASSERT_TRUE(expected.contains(name)) << name;
    EXPECT_EQ(texts.first, expected.at(name).first) << name;
    EXPECT_EQ(texts.second, expected.at(name).second) << name;
  }
  // The whole-file and command-result texts are these layouts.
  EXPECT_EQ(macro_data_pretty_text(origin), expected.at("macro with origin").second);
  // The golden texts are used again from here on, so a public function that chose the wrong layout
  // would differ from them at once.
  EXPECT_EQ(macro_data_to_json(origin), expected.at("macro with origin").first);
  EXPECT_EQ(macro_index_pretty_text(MacroIndex{}), expected.at("empty macro index").second);
  // A compact list is the compact record between brackets, with nothing added, which lets the
  // expected text be put together from the single one.
  EXPECT_EQ(macro_meta_list_to_json({meta}), "[" + expected.at("macro meta").first + "]");
  EXPECT_EQ(script_data_pretty_text(small_script()), expected.at("script").second);
  EXPECT_EQ(script_data_to_json(small_script()), expected.at("script").first);
  EXPECT_EQ(script_index_pretty_text(ScriptIndex{}), expected.at("empty script index").second);
  // The same entry twice shows the separator: a comma without a space. Repeated ids are written as
  // they come.
  EXPECT_EQ(script_meta_list_to_json({smeta, smeta}),
            "[" + expected.at("script meta").first + "," + expected.at("script meta").first + "]");
  EXPECT_EQ(schedule_to_json(sched), expected.at("schedule once").first);
  EXPECT_EQ(schedule_list_to_json({sched, focus}),
            "[" + expected.at("schedule once").first + "," + expected.at("schedule focus").first + "]");
  // Inside a list a record is indented by two more spaces, so the golden text of a single schedule
  // cannot be used. The first 14 characters, up to the closing quote of "id", are enough to show
  // the layout.
  EXPECT_EQ(schedules_pretty_text({sched}).substr(0, 14), "[\n  {\n    \"id\"");
  EXPECT_EQ(settings_to_json(settings), expected.at("settings").first);
  EXPECT_EQ(settings_pretty_text(settings), expected.at("settings").second);
  EXPECT_EQ(export_bundle_pretty_text(empty_bundle), expected.at("empty bundle").second);
  // A quote in the path must be escaped, and the count of 2^64 - 1 must be written as an unsigned
  // number.
  EXPECT_EQ(write_export_result({"p\"", 0, 18446744073709551615ULL}),
            R"({"path":"p\"","macro_count":0,"script_count":18446744073709551615})");
  EXPECT_EQ(write_import_result({0, 0, 0}), R"({"macro_count":0,"script_count":0,"skipped":0})");
}

// One read and what it answers: the compact text written back, or the failure.
struct ReadCase {
  // Has to be one of the names that read_as() compares with; it selects both the reader and the
  // way the result is shown.
  const char* what;
  std::string text;
  std::string answer;
};

// The quotes are part of the value, so it can be set into JSON as it is. It is 22 characters long,
// and the columns in the expected errors count on that: a longer time would move them.
constexpr const char* kT = "\"2024-05-01T00:00:00Z\"";
// Returns a std::string because two string literals cannot be joined with +; with one std::string
// operand the pieces below can.
std::string t0() { return kT; }

TEST(SchemaGolden, ReadsDefaultsAndFailureTexts) {
  // Left without its closing brace so that a case can add fields before it. It is 116 characters
  // long, which gives the columns of the faults that follow: in ,"folder":5 the number is the
  // eleventh character, so the error is at column 127.
  const std::string macro_head =
      R"({"version":1,"id":"i","name":"n","created_at":)" + t0() + R"(,"updated_at":)" + t0() + R"(,"events":[])";
  // What the head above reads as once it is closed: description becomes an empty string, and
  // folder and coord_origin become null.
  const std::string macro_out = R"({"version":1,"id":"i","name":"n","description":"","created_at":)" + t0() +
                                R"(,"updated_at":)" + t0() + R"(,"events":[],"folder":null,"coord_origin":null})";
  // Also open at the end. speed is the integer 1 here and 1.0 in the text written back.
  const std::string sched_head = R"({"id":"s","name":"n","target_type":"macro","target_id":"t",)"
                                 R"("trigger":{"type":"interval","interval_secs":5},"speed":1,"loop_count":2,)"
                                 R"("enabled":true,"created_at":)" +
                                 t0();
  // Ends in null and a brace, five characters together. One case cuts off those five and puts a
  // time in their place to get the answer with next_run_at set.
  const std::string sched_out = R"({"id":"s","name":"n","target_type":"macro","target_id":"t",)"
                                R"("trigger":{"type":"interval","interval_secs":5},"speed":1.0,"loop_count":2,)"
                                R"("enabled":true,"created_at":)" +
                                t0() + R"(,"last_run_at":null,"next_run_at":null})";
  // Shared by the object form, the array form and the reader at a position, so the three must
  // agree on one result.
  const std::string script_out = R"({"id":"i","name":"n","description":"","content":"c","created_at":)" + t0() +
                                 R"(,"updated_at":)" + t0() + R"(,"folder":null})";
  // The answer for both {} and [], so it changes with the defaults of AppSettings.
  const std::string settings_defaults =
      R"({"record_hotkey":"F9","play_hotkey":"F5","pause_hotkey":"F6","find_image_threshold":0.85,)"
      R"("mouse_move_interval_ms":0,"use_relative_coords":false,"mcp_port":39000})";
  // Holds the six required fields and none of the three optional ones, and is left open so that a
  // case can add them or close it at once.
  const std::string create_ok = R"({"name":"n","target_type":"macro","target_id":"t","trigger_type":"once",)"
                                R"("speed":1.5,"loop_count":2)";

  // Columns start at 1 and count the bytes consumed when the fault was found. A missing field is
  // thus placed at the closing brace, as in {"id":"i"} at column 10, and a repeated key of a
  // record at the end of its second use. Where two faults are possible the one met first wins, so
  // {"id":5} reports the type and not the missing version.
  const ReadCase cases[] = {
      // MacroData: defaulted fields absent, unknown keys, faults per field kind.
      {"macro", macro_head + "}", macro_out},
      {"macro", macro_head + R"(,"folder":null,"coord_origin":null,"extra":{"a":[1]}})", macro_out},
      {"macro", macro_head + R"(,"folder":"x","coord_origin":[1,2]})",
       R"({"version":1,"id":"i","name":"n","description":"","created_at":)" + t0() + R"(,"updated_at":)" + t0() +
           R"(,"events":[],"folder":"x","coord_origin":[1,2]})"},
      {"macro", R"({"id":"i"})", "error: missing field `version` at line 1 column 10"},
      {"macro", R"({"version":1,"id":"i","name":"n","created_at":)" + t0() + R"(,"updated_at":)" + t0() + "}",
       "error: missing field `events` at line 1 column 105"},
      {"macro", R"({"version":"1"})", "error: invalid type: string \"1\", expected u32 at line 1 column 14"},
      {"macro", R"({"version":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {"macro", R"({"id":5})", "error: invalid type: integer `5`, expected a string at line 1 column 7"},
      {"macro", R"({"events":{}})", "error: invalid type: map, expected a sequence at line 1 column 10"},
      {"macro", macro_head + R"(,"folder":5})",
       "error: invalid type: integer `5`, expected a string at line 1 column 127"},
      {"macro", macro_head + R"(,"coord_origin":{}})",
       "error: invalid type: map, expected a tuple of size 2 at line 1 column 132"},
      {"macro", macro_head + R"(,"coord_origin":[1,"2"]})",
       "error: invalid type: string \"2\", expected i32 at line 1 column 138"},
      {"macro", macro_head + R"(,"version":1})", "error: duplicate field `version` at line 1 column 126"},
      {"macro", macro_head + R"(,"Folder":5})", macro_out},
      {"macro", R"([1,"i","n","d",)" + t0() + "," + t0() + R"(,[],"f",[3,4]])",
       R"({"version":1,"id":"i","name":"n","description":"d","created_at":)" + t0() + R"(,"updated_at":)" + t0() +
           R"(,"events":[],"folder":"f","coord_origin":[3,4]})"},
      {"macro", R"([1,"i","n","d",)" + t0() + "," + t0() + R"(,[],"f"])",
       R"({"version":1,"id":"i","name":"n","description":"d","created_at":)" + t0() + R"(,"updated_at":)" + t0() +
           R"(,"events":[],"folder":"f","coord_origin":null})"},
      {"macro", R"([1,"i","n"])",
       "error: invalid length 4, expected struct MacroData with 9 elements at line 1 column 11"},
      {"macro", R"([1,"i"])", "error: invalid length 2, expected struct MacroData with 9 elements at line 1 column 7"},
      {"macro", R"([1,"i","n","d",)" + t0() + "," + t0() + R"(,[],"f",null,0])",
       "error: trailing characters at line 1 column 74"},
      {"macro", "true", "error: invalid type: boolean `true`, expected struct MacroData at line 1 column 4"},
      {"macro", "[]", "error: invalid length 0, expected struct MacroData with 9 elements at line 1 column 2"},
      {"macro", "{}", "error: missing field `version` at line 1 column 2"},
      {"macro_at", macro_head + "}", macro_out},
      {"macro_list", "[" + macro_head + "}," + macro_head + R"(,"description":"q"}])",
       "[" + macro_out + R"(,{"version":1,"id":"i","name":"n","description":"q","created_at":)" + t0() +
           R"(,"updated_at":)" + t0() + R"(,"events":[],"folder":null,"coord_origin":null}])"},
      {"macro_list", "[5]", "error: invalid type: integer `5`, expected struct MacroData at line 1 column 2"},
      {"macro_list", "{}", "error: invalid type: map, expected a sequence at line 1 column 0"},
      // Events: every variant in both forms, unknown keys, per-field faults.
      {"events",
       R"([["key_down",1,2],["key_up",3,4],["mouse_move",5,-6,7],["mouse_down",8,"left"],)"
       R"(["mouse_up",9,{"right":null}],["scroll",10,11,12,13,14],["wait",15]])",
       R"([{"type":"key_down","delay":1,"vk":2},{"type":"key_up","delay":3,"vk":4},)"
       R"({"type":"mouse_move","delay":5,"x":-6,"y":7},{"type":"mouse_down","delay":8,"button":"left"},)"
       R"({"type":"mouse_up","delay":9,"button":"right"},)"
       R"({"type":"scroll","delay":10,"x":11,"y":12,"delta_x":13,"delta_y":14},{"type":"wait","delay":15}])"},
      {"event", R"({"vk":2,"delay":1,"type":"key_up","button":"x","extra":[]})",
       R"({"type":"key_up","delay":1,"vk":2})"},
      {"event", R"({"type":"key_down","vk":2})", "error: missing field `delay` at line 1 column 26"},
      {"event", R"({"type":"key_up","delay":1})", "error: missing field `vk` at line 1 column 27"},
      {"event", R"({"type":"key_up","delay":1,"vk":-1})",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 35"},
      {"event", R"({"type":"mouse_move","delay":1,"x":1,"y":"2"})",
       "error: invalid type: string \"2\", expected i32 at line 1 column 45"},
      {"event", R"({"type":"scroll","delay":1,"x":1,"y":2,"delta_x":3})",
       "error: missing field `delta_y` at line 1 column 51"},
      {"event", R"({"type":"scroll","delay":1,"x":1,"y":2,"delta_x":3,"delta_y":-2147483649})",
       "error: invalid value: integer `-2147483649`, expected i32 at line 1 column 73"},
      {"event", R"({"type":"mouse_down","delay":1,"button":null})",
       "error: invalid type: null, expected string or map at line 1 column 45"},
      {"event", R"({"type":"wait","delay":1,"delay":1})", "error: duplicate field `delay` at line 1 column 35"},
      {"event", R"(["mouse_move",1,2])",
       "error: invalid length 2, expected struct variant MacroEvent::MouseMove with 3 elements at line 1 column 18"},
      {"event", R"(["key_up",1])",
       "error: invalid length 1, expected struct variant MacroEvent::KeyUp with 2 elements at line 1 column 12"},
      {"event", R"(["mouse_up"])",
       "error: invalid length 0, expected struct variant MacroEvent::MouseUp with 2 elements at line 1 column 12"},
      {"event", R"(["wait",1,2])", "error: invalid length 2, expected 1 element in sequence at line 1 column 12"},
      {"event", R"({"type":"wait","delay":1} x)", "error: trailing characters at line 1 column 27"},
      {"event", R"("wait")",
       "error: invalid type: string \"wait\", expected internally tagged enum MacroEvent at line 1 column 6"},
      {"event_value", R"({"type":"scroll","delay":1,"x":1,"y":2,"delta_x":3,"delta_y":4,"z":0})",
       R"({"type":"scroll","delay":1,"x":1,"y":2,"delta_x":3,"delta_y":4})"},
      {"event_value", R"(["mouse_up",1,{"middle":null}])", R"({"type":"mouse_up","delay":1,"button":"middle"})"},
      {"event_value", R"({"type":"key_down","delay":1,"vk":"a"})", "error: invalid type: string \"a\", expected u32"},
      {"event_value", R"({"type":"mouse_move","delay":1.5,"x":1,"y":1})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {"event_value", R"(["mouse_move",1,2])",
       "error: invalid length 2, expected struct variant MacroEvent::MouseMove with 3 elements"},
      {"event_value", R"(["scroll",1,2,3,4,5,6])", "error: invalid length 6, expected 5 elements in sequence"},
      {"event_value", R"({"type":"key_up","delay":1})", "error: missing field `vk`"},
      // MacroMeta and the macro index.
      {"macro_meta", R"({"id":"i","name":"n","event_count":3,"updated_at":)" + t0() + "}",
       R"({"id":"i","name":"n","event_count":3,"updated_at":)" + t0() + R"(,"folder":null})"},
      {"macro_meta", R"(["i","n",3,)" + t0() + "]",
       R"({"id":"i","name":"n","event_count":3,"updated_at":)" + t0() + R"(,"folder":null})"},
      {"macro_meta", R"(["i","n",3])",
       "error: invalid length 3, expected struct MacroMeta with 5 elements at line 1 column 11"},
      {"macro_meta", R"({"id":"i","name":"n","updated_at":)" + t0() + "}",
       "error: missing field `event_count` at line 1 column 57"},
      {"macro_meta", R"({"event_count":-1})", "error: invalid value: integer `-1`, expected u64 at line 1 column 17"},
      {"macro_meta", R"({"updated_at":"x"})", "error: input contains invalid characters at line 1 column 17"},
      {"macro_meta", R"({"folder":null,"folder":null})", "error: duplicate field `folder` at line 1 column 23"},
      {"macro_meta", "null", "error: invalid type: null, expected struct MacroMeta at line 1 column 4"},
      {"macro_entries", R"([["i","n",0,)" + t0() + R"(,"f"]])",
       R"([{"id":"i","name":"n","event_count":0,"updated_at":)" + t0() + R"(,"folder":"f"}])"},
      {"macro_index", R"({"entries":[],"version":9,"x":1})", R"({"version":9,"entries":[]})"},
      {"macro_index", R"([9,[]])", R"({"version":9,"entries":[]})"},
      {"macro_index", R"([9])",
       "error: invalid length 1, expected struct MacroIndex with 2 elements at line 1 column 3"},
      {"macro_index", R"({"version":1,"entries":[{}]})", "error: missing field `id` at line 1 column 26"},
      {"macro_index", R"({"version":1,"entries":{}})",
       "error: invalid type: map, expected a sequence at line 1 column 23"},
      {"macro_index_at", R"({"version":1,"entries":[]})", R"({"version":1,"entries":[]})"},
      // ScriptData, ScriptMeta and the script index.
      {"script", R"({"id":"i","name":"n","content":"c","created_at":)" + t0() + R"(,"updated_at":)" + t0() + "}",
       script_out},
      {"script", R"(["i","n","","c",)" + t0() + "," + t0() + "]", script_out},
      {"script", R"(["i","n","","c",)" + t0() + "," + t0() + ",null,1]",
       "error: trailing characters at line 1 column 68"},
      {"script", R"({"id":"i","name":"n","created_at":)" + t0() + R"(,"updated_at":)" + t0() + "}",
       "error: missing field `content` at line 1 column 93"},
      {"script", R"({"content":1})", "error: invalid type: integer `1`, expected a string at line 1 column 12"},
      {"script", R"({"folder":[]})", "error: invalid type: sequence, expected a string at line 1 column 10"},
      {"script", R"({"content":"","content":""})", "error: duplicate field `content` at line 1 column 23"},
      {"script", "1.5", "error: invalid type: floating point `1.5`, expected struct ScriptData at line 1 column 3"},
      {"script_at", R"(["i","n","","c",)" + t0() + "," + t0() + "]", script_out},
      {"script_list", R"([["i","n","","c",)" + t0() + "," + t0() + "]]", "[" + script_out + "]"},
      {"script_meta", R"({"updated_at":)" + t0() + R"(,"name":"n","id":"i","folder":"f"})",
       R"({"id":"i","name":"n","updated_at":)" + t0() + R"(,"folder":"f"})"},
      {"script_meta", R"(["i","n"])",
       "error: invalid length 2, expected struct ScriptMeta with 4 elements at line 1 column 9"},
      {"script_meta", R"({"id":"i","name":"n"})", "error: missing field `updated_at` at line 1 column 21"},
      {"script_entries", "[]", "[]"},
      {"script_index", R"({"entries":[],"entries":[]})", "error: duplicate field `entries` at line 1 column 23"},
      {"script_index", R"([[]])", R"({"entries":[]})"},
      {"script_index", R"([])",
       "error: invalid length 0, expected struct ScriptIndex with 1 element at line 1 column 2"},
      {"script_index", R"([[],1])", "error: trailing characters at line 1 column 5"},
      {"script_index", R"({})", "error: missing field `entries` at line 1 column 2"},
      {"script_index_at", R"({"entries":[]})", R"({"entries":[]})"},
      // Schedules: optional times absent, triggers, faults per field kind.
      {"schedules", "[" + sched_head + "}]", "[" + sched_out + "]"},
      {"schedules", "[" + sched_head + R"(,"last_run_at":null,"next_run_at":)" + t0() + "}]",
       "[" + sched_out.substr(0, sched_out.size() - 5) + t0() + "}]"},
      {"schedules", "[" + sched_head + R"(,"last_run_at":5})",
       "error: invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 199"},
      {"schedules", "[" + sched_head + R"(,"enabled":false})", "error: duplicate field `enabled` at line 1 column 193"},
      {"schedules", R"([{"id":"s","name":"n","target_type":"macro","target_id":"t"}])",
       "error: missing field `trigger` at line 1 column 60"},
      {"schedules", R"([{"speed":"1"}])", "error: invalid type: string \"1\", expected f64 at line 1 column 13"},
      {"schedules", R"([{"loop_count":-1}])", "error: invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {"schedules", R"([{"enabled":1}])", "error: invalid type: integer `1`, expected a boolean at line 1 column 13"},
      {"schedules", R"([{"target_type":"Script"}])",
       "error: unknown variant `Script`, expected `macro` or `script` at line 1 column 24"},
      {"schedules", R"([{"trigger":{"type":"window_focus"}}])", "error: missing field `title` at line 1 column 35"},
      {"schedules", R"([["s","n","macro","t",["once",)" + t0() + R"(],1,1,true,)" + t0() + "]]",
       "error: invalid length 9, expected struct Schedule with 11 elements at line 1 column 86"},
      {"schedules", R"([["s","n","script","t",["once",)" + t0() + R"(],1,1,true,)" + t0() + R"(,null,)" + t0() + "]]",
       R"([{"id":"s","name":"n","target_type":"script","target_id":"t","trigger":{"type":"once","run_at":)" + t0() +
           R"(},"speed":1.0,"loop_count":1,"enabled":true,"created_at":)" + t0() +
           R"(,"last_run_at":null,"next_run_at":)" + t0() + "}]"},
      {"schedules", "[]", "[]"},
      {"schedules_at", "[" + sched_head + "}]", "[" + sched_out + "]"},
      {"schedule", sched_head + "}", sched_out},
      {"schedule", "[]", "error: invalid length 0, expected struct Schedule with 11 elements at line 1 column 2"},
      {"trigger", R"({"type":"once","run_at":"2024-05-01T09:00:00+09:00","title":1})",
       R"({"type":"once","run_at":)" + t0() + "}"},
      {"trigger", R"(["interval",7])", R"({"type":"interval","interval_secs":7})"},
      {"trigger", R"(["window_focus","w","x"])",
       "error: invalid length 2, expected 1 element in sequence at line 1 column 24"},
      {"trigger", R"(["once"])",
       "error: invalid length 0, expected struct variant ScheduleTrigger::Once with 1 element at line 1 column 8"},
      {"trigger", R"({"type":"window_focus","title":null})",
       "error: invalid type: null, expected a string at line 1 column 36"},
      {"trigger", R"({"type":"interval","interval_secs":1,"interval_secs":2})",
       "error: duplicate field `interval_secs` at line 1 column 55"},
      {"trigger", "7",
       "error: invalid type: integer `7`, expected internally tagged enum ScheduleTrigger at line 1 column 1"},
      {"target", R"("script")", R"("script")"},
      {"target", R"({"macro":null})", R"("macro")"},
      {"target", R"({"macro":1})", "error: invalid type: integer `1`, expected unit at line 1 column 10"},
      // The create-schedule argument record (no places: a parsed value).
      {"create_input", create_ok + "}", "n|macro|t|once|-|-|-|1.5|2"},
      {"create_input", create_ok + R"(,"run_at":"r","interval_secs":5,"window_title":"w"})",
       "n|macro|t|once|r|5|w|1.5|2"},
      {"create_input", create_ok + R"(,"run_at":null,"interval_secs":null,"window_title":null})",
       "n|macro|t|once|-|-|-|1.5|2"},
      {"create_input", create_ok + R"(,"run_at":5})", "error: invalid type: integer `5`, expected a string"},
      {"create_input", create_ok + R"(,"window_title":false})",
       "error: invalid type: boolean `false`, expected a string"},
      {"create_input", create_ok + R"(,"interval_secs":"5"})", "error: invalid type: string \"5\", expected u64"},
      {"create_input", R"({"name":"n","target_type":"macro","target_id":"t","speed":1,"loop_count":1})",
       "error: missing field `trigger_type`"},
      {"create_input", R"({"name":"n","target_type":"macro","target_id":"t","trigger_type":"once","speed":1})",
       "error: missing field `loop_count`"},
      {"create_input",
       R"({"name":"n","target_type":"macro","target_id":"t","trigger_type":"once","speed":"1","loop_count":1})",
       "error: invalid type: string \"1\", expected f64"},
      {"create_input", R"(["n","macro","t","once",null,5,null,2,3])", "n|macro|t|once|-|5|-|2.0|3"},
      {"create_input", R"(["n","macro","t","once"])",
       "error: invalid length 4, expected struct CreateScheduleInput with 9 elements"},
      {"create_input", R"(["n","macro","t","once",null,5,null,2,3,4])",
       "error: invalid length 10, expected fewer elements in array"},
      {"create_input", "[1]", "error: invalid type: integer `1`, expected a string"},
      {"create_input", "null", "error: invalid type: null, expected struct CreateScheduleInput"},
      // Settings: every key defaulted, in both forms.
      {"settings", "{}", settings_defaults},
      {"settings", R"(["F1",null])", "error: invalid type: null, expected a string at line 1 column 10"},
      {"settings", R"(["F1","F2"])",
       R"({"record_hotkey":"F1","play_hotkey":"F2","pause_hotkey":"F6","find_image_threshold":0.85,)"
       R"("mouse_move_interval_ms":0,"use_relative_coords":false,"mcp_port":39000})"},
      {"settings", R"(["F1","F2","F3",1,2,true,3])",
       R"({"record_hotkey":"F1","play_hotkey":"F2","pause_hotkey":"F3","find_image_threshold":1.0,)"
       R"("mouse_move_interval_ms":2,"use_relative_coords":true,"mcp_port":3})"},
      {"settings", R"({"pause_hotkey":"P","find_image_threshold":-1e-7,"Play_hotkey":1})",
       R"({"record_hotkey":"F9","play_hotkey":"F5","pause_hotkey":"P","find_image_threshold":-1e-7,)"
       R"("mouse_move_interval_ms":0,"use_relative_coords":false,"mcp_port":39000})"},
      {"settings", R"({"mcp_port":-1})", "error: invalid value: integer `-1`, expected u16 at line 1 column 14"},
      {"settings", R"({"play_hotkey":"a","play_hotkey":"b"})",
       "error: duplicate field `play_hotkey` at line 1 column 32"},
      {"settings", "\"x\"", "error: invalid type: string \"x\", expected struct AppSettings at line 1 column 3"},
      {"settings_at", "[]", settings_defaults},
      // Log entries: five required texts.
      {"log", R"([{"status":"ok","started_at":"s","target_type":"macro","name":"n","id":"i","x":null}])",
       R"([{"id":"i","name":"n","target_type":"macro","started_at":"s","status":"ok"}])"},
      {"log", R"([["i","n","macro","s","ok"]])",
       R"([{"id":"i","name":"n","target_type":"macro","started_at":"s","status":"ok"}])"},
      {"log", R"([["i","n","macro","s","ok",1]])", "error: trailing characters at line 1 column 28"},
      {"log", R"([{"id":"i","name":"n","target_type":"macro","started_at":5}])",
       "error: invalid type: integer `5`, expected a string at line 1 column 58"},
      {"log", R"({})", "error: invalid type: map, expected a sequence at line 1 column 0"},
      {"log_at", "[]", "[]"},
      {"log_entry", R"({"id":"i","name":"n","target_type":"t","started_at":"s","status":"x"})",
       R"({"id":"i","name":"n","target_type":"t","started_at":"s","status":"x"})"},
      {"log_entry", R"([])", "error: invalid length 0, expected struct LogEntry with 5 elements at line 1 column 2"},
      // The backup file.
      {"bundle", R"({"version":1,"app":"a","exported_at":)" + t0() + R"(,"macros":[],"scripts":[],"images":{}})",
       R"({"version":1,"app":"a","exported_at":)" + t0() + R"(,"macros":[],"scripts":[]})"},
      {"bundle", R"({"version":1,"app":"a","exported_at":)" + t0() + R"(,"macros":[]})",
       "error: missing field `scripts` at line 1 column 72"},
      {"bundle", R"({"version":1,"exported_at":)" + t0() + R"(,"macros":[],"scripts":[]})",
       "error: missing field `app` at line 1 column 75"},
      {"bundle", R"({"app":null})", "error: invalid type: null, expected a string at line 1 column 11"},
      {"bundle", R"({"scripts":[{}]})", "error: missing field `id` at line 1 column 14"},
      {"bundle", R"({"macros":5})", "error: invalid type: integer `5`, expected a sequence at line 1 column 11"},
      {"bundle", R"({"macros":[],"macros":[]})", "error: duplicate field `macros` at line 1 column 21"},
      {"bundle", R"([1,"a",)" + t0() + R"(,[],[]])",
       R"({"version":1,"app":"a","exported_at":)" + t0() + R"(,"macros":[],"scripts":[]})"},
      {"bundle", R"([1,"a",)" + t0() + R"(,[]])",
       "error: invalid length 4, expected struct ExportBundle with 5 elements at line 1 column 33"},
      {"bundle", R"([])", "error: invalid length 0, expected struct ExportBundle with 5 elements at line 1 column 2"},
      {"bundle_at", R"([1,"a",)" + t0() + R"(,[],[]])",
       R"({"version":1,"app":"a","exported_at":)" + t0() + R"(,"macros":[],"scripts":[]})"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining cases run after a failure. The kind and the input are printed,
    // since many cases share a kind and would otherwise be hard to tell apart.
    EXPECT_EQ(read_as(c.what, c.text), c.answer) << c.what << ": " << c.text;
  }
}

}  // namespace
}  // namespace velistra::storage
