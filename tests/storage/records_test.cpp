// Records: exact file and result bytes, defaults, round trips, constructors and
// the reads from parsed command arguments.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "storage/schema/records.h"
#include "storage/uuid.h"

namespace velistra::storage {
namespace {

// The result is dereferenced without a check, so each text passed here must be a valid RFC 3339
// time. Offsets are resolved by the parser: 09:00:00+09:00 gives the same value as 00:00:00Z on
// that day.
Timestamp at(const char* text) { return *parse_rfc3339(text); }

// Builds one macro holding each of the seven event kinds. The byte test and the backup test both
// use it, so a change here changes the expected texts there. description is left unset to show
// that the default is written as an empty string.
MacroData every_event_macro() {
  MacroData m;
  m.version = 1;
  m.id = "0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f405162";
  // Mixes non-ASCII characters with quotes: the writer must pass the former through as UTF-8 and
  // escape just the quotes.
  m.name = "名前 \"q\"";
  // Nine in the morning at +09:00 is midnight UTC, so the expected file text holds
  // 2024-05-01T00:00:00Z and the offset is not kept.
  m.created_at = at("2024-05-01T09:00:00+09:00");
  // Half a second is written with three fraction digits, as .500Z.
  m.updated_at = at("2024-05-01T00:00:01.5Z");
  // The first value in each event is its delay. The mouse move uses both ends of the 32-bit range;
  // the minimum is spelled as a subtraction because 2147483648 alone does not fit an int. The wait
  // uses 2^64 - 1, which would come out wrong if the delay passed through a signed integer or a
  // double.
  m.events = {MacroEvent::KeyDown{0, 65},
              MacroEvent::KeyUp{12, 65},
              MacroEvent::MouseMove{3, -2147483647 - 1, 2147483647},
              MacroEvent::MouseDown{4, MouseButton::Right},
              MacroEvent::MouseUp{5, MouseButton::Middle},
              MacroEvent::Scroll{6, 0, 0, -1, 2},
              MacroEvent::Wait{18446744073709551615ULL}};
  m.folder = "f";
  // Written as a two-element array, x before y; the pretty layout puts each number on its own
  // line.
  m.coord_origin = std::pair{10, -20};
  return m;
}

TEST(Records, DefaultSettingsFileBytes) {
  // Pins key order, two-space indent and the lack of a newline after the closing brace. A renamed
  // or reordered key shows up here.
  EXPECT_EQ(settings_pretty_text(default_settings()),
            "{\n"
            "  \"record_hotkey\": \"F9\",\n"
            "  \"play_hotkey\": \"F5\",\n"
            "  \"pause_hotkey\": \"F6\",\n"
            "  \"find_image_threshold\": 0.85,\n"
            "  \"mouse_move_interval_ms\": 0,\n"
            "  \"use_relative_coords\": false,\n"
            "  \"mcp_port\": 39000\n"
            "}");
  // A plain AppSettings carries the same defaults as default_settings(), since the untouched keys
  // below still come out as F9, F5, F6, 0 and false.
  AppSettings s;
  // A whole number in a floating-point field keeps its fraction when written: 1 becomes 1.0, not
  // 1.
  s.find_image_threshold = 1;
  // 40000 lies above 32767, so a signed 16-bit port would not survive this check.
  s.mcp_port = 40000;
  EXPECT_EQ(settings_to_json(s),
            R"({"record_hotkey":"F9","play_hotkey":"F5","pause_hotkey":"F6","find_image_threshold":1.0,)"
            R"("mouse_move_interval_ms":0,"use_relative_coords":false,"mcp_port":40000})");
}

TEST(Records, MacroWithEveryEventKindBytes) {
  const MacroData m = every_event_macro();
  // Within an event the type key comes first and delay second, followed by the fields of that
  // kind. A wait has no further fields, so its object ends after delay.
  EXPECT_EQ(macro_data_pretty_text(m),
            "{\n"
            "  \"version\": 1,\n"
            "  \"id\": \"0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f405162\",\n"
            "  \"name\": \"名前 \\\"q\\\"\",\n"
            "  \"description\": \"\",\n"
            "  \"created_at\": \"2024-05-01T00:00:00Z\",\n"
            "  \"updated_at\": \"2024-05-01T00:00:01.500Z\",\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"type\": \"key_down\",\n"
            "      \"delay\": 0,\n"
            "      \"vk\": 65\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"key_up\",\n"
            "      \"delay\": 12,\n"
            "      \"vk\": 65\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"mouse_move\",\n"
            "      \"delay\": 3,\n"
            "      \"x\": -2147483648,\n"
            "      \"y\": 2147483647\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"mouse_down\",\n"
            "      \"delay\": 4,\n"
            "      \"button\": \"right\"\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"mouse_up\",\n"
            "      \"delay\": 5,\n"
            "      \"button\": \"middle\"\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"scroll\",\n"
            "      \"delay\": 6,\n"
            "      \"x\": 0,\n"
            "      \"y\": 0,\n"
            "      \"delta_x\": -1,\n"
            "      \"delta_y\": 2\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"wait\",\n"
            "      \"delay\": 18446744073709551615\n"
            "    }\n"
            "  ],\n"
            "  \"folder\": \"f\",\n"
            "  \"coord_origin\": [\n"
            "    10,\n"
            "    -20\n"
            "  ]\n"
            "}");
  // The compact layout has the same keys in the same order with no whitespace, so the two layouts
  // differ in spacing alone.
  EXPECT_EQ(macro_data_to_json(m),
            R"({"version":1,"id":"0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f405162","name":"名前 \"q\"","description":"",)"
            R"("created_at":"2024-05-01T00:00:00Z","updated_at":"2024-05-01T00:00:01.500Z","events":[)"
            R"({"type":"key_down","delay":0,"vk":65},{"type":"key_up","delay":12,"vk":65},)"
            R"({"type":"mouse_move","delay":3,"x":-2147483648,"y":2147483647},)"
            R"({"type":"mouse_down","delay":4,"button":"right"},{"type":"mouse_up","delay":5,"button":"middle"},)"
            R"({"type":"scroll","delay":6,"x":0,"y":0,"delta_x":-1,"delta_y":2},)"
            R"({"type":"wait","delay":18446744073709551615}],"folder":"f","coord_origin":[10,-20]})");
  // Both forms read back to the same record.
  EXPECT_EQ(*parse_macro_data(macro_data_pretty_text(m)), m);
  EXPECT_EQ(*parse_macro_data(macro_data_to_json(m)), m);
}

TEST(Records, MacroDefaultsTolerancesAndArrayForm) {
  // Missing description/folder/origin take defaults and are written back as keys.
  auto m =
      parse_macro_data(R"({"events":[{"delay":5,"vk":9,"type":"key_up"},)"
                       R"({"type":"wait","delay":1,"vk":3},{"button":{"left":null},"type":"mouse_down","delay":0}],)"
                       R"("version":7,"id":"x","name":"n","Name":"skipped",)"
                       R"("created_at":"2024-05-01T00:00:00Z","updated_at":"2024-05-01T00:00:00Z"})");
  // ASSERT stops the test here on a failed read, because the lines below dereference the result.
  // The reader's message is printed with the failure.
  ASSERT_TRUE(m) << m.error().message;
  // The version is carried over as read: 7 is not replaced by the 1 that new macros get.
  EXPECT_EQ(m->version, 7u);
  // In this event the type key comes last, so the reader has to accept fields before it knows
  // which kind they belong to.
  EXPECT_EQ(m->events[0], MacroEvent(MacroEvent::KeyUp{5, 9}));
  // vk is not a field of a wait, so it is dropped without an error.
  EXPECT_EQ(m->events[1], MacroEvent(MacroEvent::Wait{1}));
  // A button may be given as a string or as an object with one key and a null value; {"left":null}
  // reads as Left.
  EXPECT_EQ(m->events[2], MacroEvent(MacroEvent::MouseDown{0, MouseButton::Left}));
  // Writing puts the keys back in fixed order whatever order they were read in. "Name" left no
  // trace, because field names are matched with their case and the capitalised key counted as
  // unknown.
  EXPECT_EQ(macro_data_to_json(*m),
            R"({"version":7,"id":"x","name":"n","description":"","created_at":"2024-05-01T00:00:00Z",)"
            R"("updated_at":"2024-05-01T00:00:00Z","events":[{"type":"key_up","delay":5,"vk":9},)"
            R"({"type":"wait","delay":1},{"type":"mouse_down","delay":0,"button":"left"}],)"
            R"("folder":null,"coord_origin":null})");
  // The array form through "events" leaves folder and origin absent.
  auto a = parse_macro_data(R"([1,"x","n","","2024-05-01T00:00:00Z","2024-05-01T00:00:00Z",[["scroll",1,2,3,4,5]]])");
  ASSERT_TRUE(a) << a.error().message;
  // After the tag the array holds delay, x, y, delta_x and delta_y, so 1 to 5 land in that order.
  // Five different values would expose a swap.
  EXPECT_EQ(a->events[0], MacroEvent(MacroEvent::Scroll{1, 2, 3, 4, 5}));
  EXPECT_FALSE(a->folder);
  EXPECT_FALSE(a->coord_origin);
}

TEST(Records, ConstructorsAndIds) {
  // The third group must start with 4 and the fourth with 8, 9, a or b, which are the version and
  // variant marks of a random UUID. Capitals do not match, so new ids have to be lower case.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    ids.insert(id);
  }
  // The set drops repeats, so a size of 100 means that the hundred ids all differ.
  EXPECT_EQ(ids.size(), 100u);

  const MacroData m = new_macro_data(" raw ");
  EXPECT_EQ(m.version, 1u);
  EXPECT_TRUE(std::regex_match(m.id, uuid));
  // The spaces around the name stay: the constructor does not trim.
  EXPECT_EQ(m.name, " raw ");
  // Both times must be the same value, which two separate clock readings would not guarantee.
  EXPECT_EQ(m.created_at, m.updated_at);
  EXPECT_TRUE(m.description.empty() && m.events.empty() && !m.folder && !m.coord_origin);
  // An empty list is written as [] on the line of its key, not opened over two lines, even in the
  // pretty layout.
  EXPECT_NE(macro_data_pretty_text(m).find("  \"events\": [],\n"), std::string::npos);

  MacroData three = m;
  three.events.assign(3, MacroEvent::Wait{1});
  // Set apart from created_at, so that the check on meta below can tell which of the two times was
  // copied.
  three.updated_at = at("2025-01-01T00:00:00Z");
  const MacroMeta meta = macro_meta_from(three);
  // The count is taken from the event list itself: three waits were assigned, so it is 3.
  EXPECT_EQ(meta.event_count, 3u);
  EXPECT_EQ(meta.updated_at, three.updated_at);
  // The id is random, so it is spliced into the expected text at run time. The absent folder is
  // written as null, not left out.
  EXPECT_EQ(
      macro_meta_list_to_json({meta}),
      R"([{"id":")" + m.id + R"(","name":" raw ","event_count":3,"updated_at":"2025-01-01T00:00:00Z","folder":null}])");

  const ScriptData s = new_script_data("s", "WAIT 1");
  EXPECT_TRUE(std::regex_match(s.id, uuid));
  // The same name still gets a new id, so names need not be unique.
  EXPECT_NE(s.id, new_script_data("s", "").id);
  EXPECT_EQ(s.created_at, s.updated_at);
  EXPECT_TRUE(s.description.empty() && !s.folder);

  // Ids that may become file names.
  for (const char* ok : {"0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f405162", "0B7C4C1E-3D5A-4F6B-9A8C-1D2E3F405162"}) {
    // Capital hex digits pass as well, although new_uuid_v4() writes lower case.
    EXPECT_TRUE(validate_uuid_id(ok)) << ok;
  }
  // Besides the empty text and a path, the list has near misses: a slash, a g or leading dots in a
  // text of the right 36 characters, one digit too many, and 32 digits without hyphens. Checking
  // length alone, or characters alone, would let some of them through.
  for (const char* bad : {"", "../x", "0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f40516/", "0b7c4c1e3d5a4f6b9a8c1d2e3f405162",
                          "0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f40516g", "0b7c4c1e-3d5a-4f6b-9a8c-1d2e3f4051620",
                          "..7c4c1e-3d5a-4f6b-9a8c-1d2e3f405162"}) {
    auto r = validate_uuid_id(bad);
    ASSERT_FALSE(r) << bad;
    // The message must quote the rejected id between single quotes; for the empty id that means
    // two quotes side by side.
    EXPECT_NE(r.error().message.find(std::string("'") + bad + "'"), std::string::npos);
  }
}

TEST(Records, ScriptFilesAndIndex) {
  ScriptData s;
  s.id = "i";
  s.name = "n";
  s.content = "PRINT \"x\"\n";
  s.created_at = at("2024-05-01T00:00:00Z");
  // A quarter second is written as .250, since fractions come in groups of three digits.
  s.updated_at = at("2024-05-01T00:00:00.25Z");
  EXPECT_EQ(script_data_to_json(s),
            R"({"id":"i","name":"n","description":"","content":"PRINT \"x\"\n","created_at":"2024-05-01T00:00:00Z",)"
            R"("updated_at":"2024-05-01T00:00:00.250Z","folder":null})");
  EXPECT_EQ(*parse_script_data(script_data_pretty_text(s)), s);
  // The outer braces make the index and the inner ones its entry list. An entry carries neither
  // content, description nor created_at, and this index, unlike the macro index, writes no
  // version.
  EXPECT_EQ(script_index_pretty_text({{script_meta_from(s)}}),
            "{\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"i\",\n"
            "      \"name\": \"n\",\n"
            "      \"updated_at\": \"2024-05-01T00:00:00.250Z\",\n"
            "      \"folder\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  // A version key is ignored; an empty list is a valid index.
  auto idx = parse_script_index(R"({"version":2,"entries":[]})");
  ASSERT_TRUE(idx);
  EXPECT_TRUE(idx->entries.empty());
  const std::string capital =
      R"({"id":"i","Name":"n","content":"","created_at":"2024-05-01T00:00:00Z","updated_at":"2024-05-01T00:00:00Z"})";
  auto missing_name = parse_script_data(capital);
  ASSERT_FALSE(missing_name);
  // A missing field is noticed when the object closes, so the column is that of the last brace.
  // The text is one line of ASCII and columns start at 1, which makes that column equal to its
  // length.
  EXPECT_EQ(missing_name.error().message, "missing field `name` at line 1 column " + std::to_string(capital.size()));
}

TEST(Records, SchedulesTriggersAndCreateInput) {
  // The current time is passed in, so next_run_at can be compared exactly and does not depend on
  // the clock.
  const Timestamp now = at("2024-05-01T00:00:00Z");
  auto interval = new_schedule("n", TargetType::Script, "t", ScheduleTrigger::Interval{60}, 1.5, 3, now);
  ASSERT_TRUE(interval);
  // now plus 60 seconds: 00:00:00 becomes 00:01:00.
  EXPECT_EQ(interval->next_run_at, at("2024-05-01T00:01:00Z"));
  EXPECT_TRUE(interval->enabled);
  EXPECT_FALSE(interval->last_run_at);
  auto past = new_schedule("n", TargetType::Macro, "t", ScheduleTrigger::Once{at("2000-01-01T00:00:00Z")}, 1, 1, now);
  // A time already past is accepted and kept as it is; creation neither fails nor moves it forward
  // to now.
  EXPECT_EQ(past->next_run_at, at("2000-01-01T00:00:00Z"));
  auto focus = new_schedule("n", TargetType::Macro, "t", ScheduleTrigger::WindowFocus{"メモ帳"}, 1, 1, now);
  // A focus trigger has no time of its own, so there is no next run to store.
  EXPECT_FALSE(focus->next_run_at);
  // Adding 2^64 - 1 seconds would leave the range of a time. Creation has to fail there and not
  // wrap round to some other date.
  EXPECT_FALSE(new_schedule("n", TargetType::Macro, "t", ScheduleTrigger::Interval{UINT64_MAX}, 1, 1, now));

  Schedule s = *interval;
  // Replaces the generated id so that the bytes below are predictable.
  s.id = "s";
  EXPECT_EQ(schedule_to_json(s),
            R"({"id":"s","name":"n","target_type":"script","target_id":"t","trigger":{"type":"interval",)"
            R"("interval_secs":60},"speed":1.5,"loop_count":3,"enabled":true,"created_at":"2024-05-01T00:00:00Z",)"
            R"("last_run_at":null,"next_run_at":"2024-05-01T00:01:00Z"})");
  // One schedule of each trigger kind goes out and comes back; the past and focus ones keep their
  // generated ids, which is why whole records are compared here and not text.
  EXPECT_EQ(*parse_schedules(schedules_pretty_text({s, *past, *focus})), (std::vector<Schedule>{s, *past, *focus}));
  EXPECT_EQ(schedules_pretty_text({}), "[]");

  // Tag anywhere, other variants' keys ignored, object form of the target type,
  // eleven array values with the two times null.
  auto read = parse_schedules(
      R"([{"trigger":{"interval_secs":5,"run_at":"x","title":"y","type":"interval"},"id":"a","name":"n",)"
      R"("target_type":{"script":null},"target_id":"t","speed":2,"loop_count":0,"enabled":false,)"
      R"("created_at":"2024-05-01T00:00:00+09:00"},)"
      R"(["b","n","macro","t",["window_focus","w"],1,1,true,"2024-05-01T00:00:00Z",null,null]])");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)[0].trigger, ScheduleTrigger(ScheduleTrigger::Interval{5}));
  EXPECT_EQ((*read)[0].target_type, TargetType::Script);
  EXPECT_EQ((*read)[0].speed, 2.0);
  // Midnight at +09:00 is 15:00 UTC on the day before, so the date changes too.
  EXPECT_EQ(format_rfc3339((*read)[0].created_at), "2024-04-30T15:00:00Z");
  // The object form may leave out both times; they then read as absent, the same as null.
  EXPECT_FALSE((*read)[0].last_run_at || (*read)[0].next_run_at);
  EXPECT_EQ((*read)[1].trigger, ScheduleTrigger(ScheduleTrigger::WindowFocus{"w"}));

  using nlohmann::json;
  // speed is given as an integer and is still accepted as a number with a fraction. loop_count is
  // the largest 32-bit unsigned value, and the unknown key is skipped.
  auto in = read_create_schedule_input(json{{"name", "n"},
                                            {"target_type", "macro"},
                                            {"target_id", "t"},
                                            {"trigger_type", "once"},
                                            {"speed", 1},
                                            {"loop_count", 4294967295u},
                                            {"extra", 1}});
  ASSERT_TRUE(in) << in.error().message;
  // A "once" trigger without run_at still reads: this step checks fields one by one and not
  // whether they fit together.
  EXPECT_FALSE(in->run_at || in->interval_secs || in->window_title);
  EXPECT_EQ(in->loop_count, 4294967295u);
  // These messages have no line or column, because the input is a value that was parsed earlier.
  // 4294967296 is one more than u32 can hold. With {"name":5} the wrong type is reported, although
  // other required fields are missing as well.
  const std::pair<json, const char*> bad[] = {
      {json{{"name", "n"}, {"target_type", "macro"}, {"target_id", "t"}, {"trigger_type", "once"}, {"loop_count", 1}},
       "missing field `speed`"},
      {json{{"name", "n"},
            {"target_type", "macro"},
            {"target_id", "t"},
            {"trigger_type", "once"},
            {"speed", 1},
            {"loop_count", 4294967296ull}},
       "invalid value: integer `4294967296`, expected u32"},
      {json{{"name", "n"},
            {"target_type", "macro"},
            {"target_id", "t"},
            {"trigger_type", "once"},
            {"speed", 1},
            {"loop_count", 1},
            {"interval_secs", -1}},
       "invalid value: integer `-1`, expected u64"},
      {json{{"name", 5}}, "invalid type: integer `5`, expected a string"},
      {json("x"), "invalid type: string \"x\", expected struct CreateScheduleInput"},
  };
  for (const auto& [value, text] : bad) {
    auto r = read_create_schedule_input(value);
    ASSERT_FALSE(r) << value.dump();
    EXPECT_EQ(r.error().message, text) << value.dump();
  }
}

TEST(Records, EventsFromParsedValues) {
  using nlohmann::json;
  EXPECT_EQ(*macro_event_from_value(json::parse(R"(["wait",100])")), MacroEvent(MacroEvent::Wait{100}));
  EXPECT_EQ(*macro_event_from_value(json::parse(R"({"y":2,"x":-1,"delay":0,"type":"mouse_move"})")),
            MacroEvent(MacroEvent::MouseMove{0, -1, 2}));
  // Array lengths in these messages leave out the tag, so ["wait"] has length 0 and ["wait",1,2]
  // has length 2. Too few values name the variant, too many speak of a sequence. Variant and
  // button names are matched with their case, so Wait and Left are unknown.
  const std::pair<const char*, const char*> bad[] = {
      {"5", "invalid type: integer `5`, expected internally tagged enum MacroEvent"},
      {"null", "invalid type: null, expected internally tagged enum MacroEvent"},
      {R"({"delay":1})", "missing field `type`"},
      {R"({"type":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":"Wait","delay":1})",
       "unknown variant `Wait`, expected one of `key_down`, `key_up`, `mouse_move`, `mouse_down`, `mouse_up`, "
       "`scroll`, `wait`"},
      {R"({"type":"mouse_move","x":1,"delay":0})", "missing field `y`"},
      {R"([])", "missing field `type`"},
      {R"(["wait"])", "invalid length 0, expected struct variant MacroEvent::Wait with 1 element"},
      {R"(["wait",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["key_down",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["mouse_down",1,"Left"])", "unknown variant `Left`, expected one of `left`, `right`, `middle`"},
  };
  for (const auto& [text, error] : bad) {
    auto r = macro_event_from_value(json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, error) << text;
  }
  // This entry point refuses arrays outright, while macro_event_from_value() takes an array as the
  // short form of an event.
  EXPECT_EQ(macro_event_from_value_object(json::parse("[]")).error().message,
            "invalid type: sequence, expected internally tagged enum MacroEvent");
}

TEST(Records, LogAndBackupBytes) {
  // started_at is plain text, so an empty one is a valid entry and is written unchanged.
  const LogEntry e{"i", "n", "macro", "", "ok"};
  EXPECT_EQ(log_entries_pretty_text({}), "[]");
  EXPECT_EQ(log_entries_pretty_text({e}),
            "[\n  {\n    \"id\": \"i\",\n    \"name\": \"n\",\n    \"target_type\": \"macro\",\n"
            "    \"started_at\": \"\",\n    \"status\": \"ok\"\n  }\n]");
  EXPECT_EQ(log_entries_to_json({e}), R"([{"id":"i","name":"n","target_type":"macro","started_at":"","status":"ok"}])");
  EXPECT_EQ(*parse_log_entries(log_entries_pretty_text({e})), std::vector<LogEntry>{e});
  const LogEntry fresh = new_log_entry("n", "script", "完了");
  // The start time comes from the clock, so just its shape is checked: it ends in +00:00 and not
  // Z, and has no fraction or one of 3, 6 or 9 digits.
  EXPECT_TRUE(std::regex_match(fresh.started_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << fresh.started_at;

  ExportBundle b;
  b.exported_at = at("2024-05-01T09:00:00+09:00");
  b.macros = {every_event_macro()};
  // This script has a random id and the current time, so the full text cannot be spelled out. The
  // start and end are compared, then the round trip covers what lies between.
  b.scripts = {new_script_data("s", "c")};
  const std::string text = export_bundle_pretty_text(b);
  // version and app were not set above, so 1 and "velistra" come from the defaults of
  // ExportBundle.
  EXPECT_TRUE(
      text.starts_with("{\n  \"version\": 1,\n  \"app\": \"velistra\",\n  \"exported_at\": \"2024-05-01T00:00:00Z\",\n"
                       "  \"macros\": [\n    {\n      \"version\": 1,\n"));
  EXPECT_TRUE(text.ends_with("\n    }\n  ]\n}"));
  // The string_view picks the overload that reads a whole text; the name is overloaded.
  EXPECT_EQ(*read_export_bundle(std::string_view(text)), b);
  // The array form and extra keys read too; another marker is the command's concern.
  auto arr = read_export_bundle(std::string_view(R"([2,"other","2024-05-01T00:00:00Z",[],[]])"));
  ASSERT_TRUE(arr);
  // A version other than 1 is read and handed on without an error, just like the other marker.
  EXPECT_EQ(arr->version, 2u);
  EXPECT_TRUE(read_export_bundle(std::string_view(
      R"({"images":[1],"version":1,"app":"velistra","exported_at":"2024-05-01T00:00:00Z","macros":[],"scripts":[]})")));
  EXPECT_EQ(write_export_result({"/tmp/b.json", 3, 0}), R"({"path":"/tmp/b.json","macro_count":3,"script_count":0})");
  // Three different counts, so that two swapped fields would show.
  EXPECT_EQ(write_import_result({1, 2, 3}), R"({"macro_count":1,"script_count":2,"skipped":3})");
}

}  // namespace
}  // namespace velistra::storage
