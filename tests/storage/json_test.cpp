// The encoding rules shared by every record: layouts, escapes, numbers,
// timestamps and the exact texts (with places) of reader failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "storage/json/reader.h"
#include "storage/json/writer.h"
#include "storage/schema/records.h"

namespace velistra::storage {
namespace {

// The same calls run once for each layout, so both texts must describe the same value. The writer
// places commas, colons and line breaks itself; the caller only keeps begin and end calls paired
// and gives a key before each value of an object.
TEST(JsonWriter, PrettyAndCompactLayouts) {
  for (const auto layout : {json::Layout::pretty, json::Layout::compact}) {
    json::Writer w(layout);
    w.begin_object();
    w.key("a");
    w.u64(1);
    w.key("list");
    w.begin_array();
    // An object inside a list shows that the indent follows the depth: the pretty text puts "x"
    // three levels down, behind six spaces.
    w.begin_object();
    w.key("x");
    w.i64(-2);
    w.end_object();
    w.boolean(true);
    w.end_array();
    w.key("empty_object");
    // A container closed without content stays on one line as {} or [], in the pretty layout too.
    w.begin_object();
    w.end_object();
    w.key("empty_list");
    w.begin_array();
    w.end_array();
    w.key("none");
    w.null();
    w.end_object();
    if (layout == json::Layout::pretty) {
      EXPECT_EQ(w.text(),
                "{\n"
                "  \"a\": 1,\n"
                "  \"list\": [\n"
                "    {\n"
                "      \"x\": -2\n"
                "    },\n"
                "    true\n"
                "  ],\n"
                "  \"empty_object\": {},\n"
                "  \"empty_list\": [],\n"
                "  \"none\": null\n"
                "}");
    } else {
      EXPECT_EQ(w.text(), R"({"a":1,"list":[{"x":-2},true],"empty_object":{},"empty_list":[],"none":null})");
    }
  }
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(json::quote("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f é日本"),
            "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é日本\"");
  // Bytes that are not UTF-8 would make the output unreadable for others, so each is replaced by
  // U+FFFD, which is EF BF BD. 0xff can never occur in UTF-8, and 0xc3 starts a two-byte character
  // that is cut off here.
  EXPECT_EQ(json::quote("a\xff\xc3"), "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// A number is written with the fewest digits that read back as the same double, so 0.85 stays
// short while 0.1 + 0.2 needs 17 digits. Whole numbers keep a point, which marks them as floating
// point, and minus zero keeps its sign. Large values change to an exponent between 1e15 and 1e16;
// on the small side 0.0001 is still written out and 1e-7 is not.
TEST(JsonWriter, FloatsShortestWithPointOrNull) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {0.85, "0.85"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {1e-7, "1e-7"},
      {0.0001, "0.0001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
  };
  for (const auto& [value, text] : cases) {
    // Each case needs a fresh writer, because text() returns everything written so far.
    json::Writer w;
    w.f64(value);
    EXPECT_EQ(w.text(), text) << value;
  }
  json::Writer w;
  // JSON has no form for NaN or infinity, so both become null and the list stays valid.
  w.begin_array();
  w.f64(std::numeric_limits<double>::quiet_NaN());
  w.f64(std::numeric_limits<double>::infinity());
  w.end_array();
  EXPECT_EQ(w.text(), "[null,null]");
}

// Reading turns the local time into UTC: 09:00 at +09:00 is 00:00Z, and midnight at +0900 falls on
// the day before, at 15:00. Fractions are written with three, six or nine digits, the fewest that
// hold the value, so .5 becomes .500 and .000001500 keeps nine. A tenth digit is cut off, not
// rounded. The separator may be t or a space, and the zone may be z or UTC in any letter case.
TEST(Timestamps, ReadAnyOffsetWriteUtc) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T09:00:00+09:00", "2024-05-01T00:00:00Z"},
      {"2024-05-01T00:00:00-05:30", "2024-05-01T05:30:00Z"},
      {"2024-05-01T00:00:00+0900", "2024-04-30T15:00:00Z"},
      {"2024-05-01t00:00:01.5Z", "2024-05-01T00:00:01.500Z"},
      {"2024-05-01 00:00:00.000123z", "2024-05-01T00:00:00.000123Z"},
      {"2024-05-01T00:00:00.123456789Z", "2024-05-01T00:00:00.123456789Z"},
      {"2024-05-01T00:00:00.1234567891Z", "2024-05-01T00:00:00.123456789Z"},
      {"2024-05-01T00:00:00.000001500Z", "2024-05-01T00:00:00.000001500Z"},
      {"2024-05-01T00:00:00 UTC", "2024-05-01T00:00:00Z"},
      {"2024-05-01T00:00:00uTc", "2024-05-01T00:00:00Z"},
      {"1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.250Z"},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
  };
  for (const auto& [in, out] : cases) {
    auto t = parse_rfc3339(in);
    // Stops the test before *t is used on a failed read; t.error() is evaluated only in that case.
    ASSERT_TRUE(t) << in << ": " << t.error();
    EXPECT_EQ(format_rfc3339(*t), out) << in;
  }
  // The second format differs in the zone, +00:00 in place of Z. The time is still converted:
  // 09:00:00.5 at +09:00 gives 00:00:00.500.
  EXPECT_EQ(format_rfc3339_offset(*parse_rfc3339("2024-05-01T09:00:00.5+09:00")), "2024-05-01T00:00:00.500+00:00");
}

// The text tells what stopped the parser. Input that ends early is premature, and so is a time
// without a zone, since the zone is required. A character that does not fit its position is
// invalid. Well-formed numbers that name no real date, time or offset are out of range, such as 29
// February 2023. The last case fails only after conversion: one minute is added, which leads into
// the year 10000.
TEST(Timestamps, DateParserTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T00:00", "premature end of input"},
      {"2024-05-01T00:00:00", "premature end of input"},
      {"2024-05-01X00:00:00Z", "input contains invalid characters"},
      {"2024/05/01T00:00:00Z", "input contains invalid characters"},
      {"2024-05-01T00:00:00Zjunk", "trailing input"},
      {"2024-02-30T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-13-01T00:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T00:00:00+09:60", "input is out of range"},
      {"2024-05-01T00:00:00+25:00", "input is out of range"},
      // A year has four digits: no year 0024 of a hand-edited file, no sign.
      {"24-05-01T00:00:00Z", "input contains invalid characters"},
      {"-2024-05-01T00:00:00Z", "input contains invalid characters"},
      {"+2024-05-01T00:00:00Z", "input contains invalid characters"},
      {"12024-05-01T00:00:00Z", "input contains invalid characters"},
      {"202", "premature end of input"},
      {"9999-12-31T23:59:59-00:01", "input is out of range"},
  };
  for (const auto& [in, text] : cases) {
    auto t = parse_rfc3339(in);
    // error() may be read only on a failed result, so an accepted text has to end the test here.
    ASSERT_FALSE(t) << in;
    EXPECT_EQ(t.error(), text) << in;
  }
}

// add_seconds returns no value when the result cannot be represented, so a caller must check
// before using it.
TEST(Timestamps, AddSecondsStopsAtTheRepresentableRange) {
  const Timestamp t = *parse_rfc3339("2024-05-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(*add_seconds(t, 60)), "2024-05-01T00:01:00Z");
  // Converted to a signed number, this count would become -1 and move the time back by a second.
  EXPECT_FALSE(add_seconds(t, std::numeric_limits<std::uint64_t>::max()));
  // This count fits a signed 64-bit number, but it is about 285,000 years.
  EXPECT_FALSE(add_seconds(t, 9'000'000'000'000ULL));
  // Nothing past the year 9999 is made: every time written reads back.
  const Timestamp last = *parse_rfc3339("9999-12-31T23:59:59Z");
  EXPECT_FALSE(add_seconds(last, 1));
  // The last representable second itself can still be reached.
  EXPECT_EQ(*add_seconds(*parse_rfc3339("9999-12-31T23:59:58Z"), 1), last);
}

// One read of a whole text and the failure text it must give.
struct FailureCase {
  // Selects the reader, by one of the names that read_error() compares with.
  const char* what;
  std::string text;
  // The whole message including its place, or "(read)" for a text that must be accepted.
  std::string error;
};

// Runs the reader selected by `what` and returns its message, or "(read)" on success. An unknown
// name leaves the first value of r in place, so a misspelt case shows up as a mismatch and does
// not pass unnoticed.
std::string read_error(const std::string& what, const std::string& text) {
  Result<bool> r = fail("unknown reader");
  // The readers return different record types. This drops the record and keeps the error, so that
  // one variable can hold the outcome of each.
  auto keep = [](auto res) -> Result<bool> {
    if (res) return true;
    return std::unexpected(res.error());
  };
  if (what == "settings") r = keep(parse_settings(text));
  if (what == "log") r = keep(parse_log_entries(text));
  if (what == "macro") r = keep(parse_macro_data(text));
  if (what == "index") r = keep(parse_macro_index(text));
  if (what == "script") r = keep(parse_script_data(text));
  if (what == "script_index") r = keep(parse_script_index(text));
  if (what == "schedules") r = keep(parse_schedules(text));
  if (what == "bundle") r = keep(read_export_bundle(std::string_view(text)));
  if (what == "events") {
    // read_macro_events works on a reader inside a text and returns its failure as a value.
    // read_whole supplies that reader, and a failure has to be thrown as ReadFailure to leave the
    // callback; it comes back as an ordinary failed result.
    r = keep(json::read_whole<std::vector<MacroEvent>>(text, [](json::Reader& rd) {
      auto e = read_macro_events(rd);
      if (!e) throw json::ReadFailure{e.error().message};
      return *e;
    }));
  }
  if (r) return "(read)";
  return r.error().message;
}

// A macro file around `events` (compact) for the event cases.
std::string macro_with(const std::string& extra) {
  // `extra` goes behind the empty event list, so it must begin with a comma. The fixed part is 116
  // characters long, which gives the columns in the table: in ,"description":null the comma is
  // column 117 and null ends at column 135.
  return R"({"version":1,"id":"i","name":"n","created_at":"2024-05-01T00:00:00Z",)"
         R"("updated_at":"2024-05-01T00:00:00Z","events":[])" +
         extra + "}";
}

// Both arguments are raw JSON, so a string needs its own quotes; this lets a case pass a bare 5 as
// the target type.
std::string schedule_with(const std::string& trigger, const std::string& target = "\"macro\"") {
  // The target type starts at column 37. With the default "macro" the trigger starts at column 71,
  // so a trigger of 19 characters such as {"interval_secs":5} ends at column 89, where its missing
  // tag is reported.
  return R"([{"id":"s","name":"n","target_type":)" + target + R"(,"target_id":"t","trigger":)" + trigger +
         R"(,"speed":1,"loop_count":1,"enabled":true,"created_at":"2024-05-01T00:00:00Z"}])";
}

// Messages are compared whole, so a change in wording or place fails here. A column is the number
// of characters read on the line when the failure was noticed. A missing field is noticed at the
// closing brace, column 3 of [{}], and a duplicate at the end of the second key. Column 0 means
// that nothing had been read yet.
TEST(JsonReader, FailureTextsAndPlaces) {
  // Number cases sit just past a type's limit: 4294967296 is one more than u32 holds, and
  // 2147483648 one more than i32. Records may also be lists of values in field order. The length
  // reported for a short list need not be the count given: [1,"id","n"] has three values and
  // reports 4. A surplus value is reported as trailing characters, as with the eighth value of the
  // settings list, at column 35.
  const FailureCase cases[] = {
      // fields
      {"log", "[{}]", "missing field `id` at line 1 column 3"},
      {"log", R"([{"id":"a","id":"a"}])", "duplicate field `id` at line 1 column 15"},
      {"log", R"([{"ID":"x","name":"n","target_type":"macro","started_at":"","status":"ok"}])",
       "missing field `id` at line 1 column 74"},
      {"log", R"([{"id":"x","name":"n","target_type":"macro","started_at":""}])",
       "missing field `status` at line 1 column 60"},
      {"log", R"([["x","n","macro"]])",
       "invalid length 3, expected struct LogEntry with 5 elements at line 1 column 18"},
      {"index", R"({"version":1})", "missing field `entries` at line 1 column 13"},
      {"index", R"({"entries":[]})", "missing field `version` at line 1 column 14"},
      {"script_index", R"({"version":3})", "missing field `entries` at line 1 column 13"},
      {"macro", R"([1,"id","n"])", "invalid length 4, expected struct MacroData with 9 elements at line 1 column 12"},
      {"macro", macro_with(R"(,"description":null)"), "invalid type: null, expected a string at line 1 column 135"},
      {"macro", macro_with(R"(,"coord_origin":[10])"),
       "invalid length 1, expected a tuple of size 2 at line 1 column 136"},
      {"macro", macro_with(R"(,"coord_origin":[10,-20,3])"), "trailing characters at line 1 column 141"},
      {"macro", macro_with(R"(,"name":"m")"), "duplicate field `name` at line 1 column 123"},
      {"macro", "5", "invalid type: integer `5`, expected struct MacroData at line 1 column 1"},
      {"macro", R"("m")", "invalid type: string \"m\", expected struct MacroData at line 1 column 3"},
      {"script", R"({"id":"a","name":"b","description":null})",
       "invalid type: null, expected a string at line 1 column 39"},
      {"script", R"(["a","b"])", "invalid length 3, expected struct ScriptData with 7 elements at line 1 column 9"},
      // values
      {"settings", R"({"mcp_port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 17"},
      {"settings", R"({"mouse_move_interval_ms":-5})", "invalid value: integer `-5`, expected u64 at line 1 column 28"},
      {"settings", R"({"mouse_move_interval_ms":2.5})",
       "invalid type: floating point `2.5`, expected u64 at line 1 column 29"},
      {"settings", R"({"use_relative_coords":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 29"},
      {"settings", R"({"record_hotkey":null})", "invalid type: null, expected a string at line 1 column 21"},
      {"settings", R"({"find_image_threshold":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 27"},
      {"settings", R"({"mcp_port":1,"mcp_port":1})", "duplicate field `mcp_port` at line 1 column 24"},
      {"settings", R"(["F1","F2","F3",0.5,10,true,40000,1])", "trailing characters at line 1 column 35"},
      {"settings", R"({"x":[1,}"})", "expected value at line 1 column 9"},
      {"macro", R"({"created_at":5})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 15"},
      {"macro", macro_with(R"(,"created_at":"2024-13-01T00:00:00Z")"),
       "duplicate field `created_at` at line 1 column 129"},
      {"bundle", R"({"version":1,"app":"velistra","exported_at":"2024-05-01T00:00:00","macros":[],"scripts":[]})",
       "premature end of input at line 1 column 65"},
      {"bundle", R"({"version":1,"app":"velistra","exported_at":"2024-05-01T00:00:00Z","macros":[5],"scripts":[]})",
       "invalid type: integer `5`, expected struct MacroData at line 1 column 78"},
      // tagged unions: tag errors at the tag, field errors at the union's end
      {"events", R"([{"type":"Key_down","delay":1,"vk":2}])",
       "unknown variant `Key_down`, expected one of `key_down`, `key_up`, `mouse_move`, `mouse_down`, "
       "`mouse_up`, `scroll`, `wait` at line 1 column 19"},
      {"events", R"([{"delay":1}])", "missing field `type` at line 1 column 12"},
      {"events", R"([{"type":3}])", "invalid type: integer `3`, expected variant identifier at line 1 column 10"},
      {"events", R"([{"type":"wait","type":"wait"}])", "duplicate field `type` at line 1 column 22"},
      {"events", R"([{"type":"mouse_move","delay":0,"x":1}])", "missing field `y` at line 1 column 38"},
      {"events", R"([{"type":"key_down","delay":0,"vk":4294967296}])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 46"},
      {"events", R"([{"type":"mouse_move","delay":0,"x":2147483648,"y":0}])",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 53"},
      {"events", R"([{"type":"wait","delay":-1}])", "invalid value: integer `-1`, expected u64 at line 1 column 27"},
      {"events", R"([{"type":"wait","delay":1.5}])",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 28"},
      {"events", R"([{"type":"wait","delay":1,"delay":2}])", "duplicate field `delay` at line 1 column 36"},
      {"events", R"([{"type":"mouse_down","delay":0,"button":"Left"}])",
       "unknown variant `Left`, expected one of `left`, `right`, `middle` at line 1 column 48"},
      {"events", R"([{"type":"mouse_up","delay":0,"button":{"left":null,"right":null}}])",
       "invalid value: map, expected map with a single key at line 1 column 66"},
      {"events", R"([{"type":"mouse_up","delay":0,"button":1}])",
       "invalid type: integer `1`, expected string or map at line 1 column 41"},
      {"events", R"([{"type":"mouse_up","delay":0,"button":{"left":{}}}])",
       "invalid type: map, expected unit at line 1 column 51"},
      {"events", R"([["scroll",0,1,2,3]])",
       "invalid length 4, expected struct variant MacroEvent::Scroll with 5 elements at line 1 column 19"},
      {"events", R"([["scroll",0,1,2,3,4,5]])",
       "invalid length 6, expected 5 elements in sequence at line 1 column 23"},
      {"events", R"([[]])", "missing field `type` at line 1 column 3"},
      {"events", R"([5])", "invalid type: integer `5`, expected internally tagged enum MacroEvent at line 1 column 2"},
      {"schedules", schedule_with(R"({"interval_secs":5})"), "missing field `type` at line 1 column 89"},
      {"schedules", schedule_with(R"({"type":"Once","run_at":"2024-05-01T00:00:00Z"})"),
       "unknown variant `Once`, expected one of `once`, `interval`, `window_focus` at line 1 column 84"},
      {"schedules", schedule_with(R"({"type":"once"})"), "missing field `run_at` at line 1 column 85"},
      {"schedules", schedule_with(R"({"type":"interval","interval_secs":-1})"),
       "invalid value: integer `-1`, expected u64 at line 1 column 108"},
      {"schedules", schedule_with(R"({"type":"interval","interval_secs":1.5})"),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 109"},
      {"schedules", schedule_with(R"({"type":"once","run_at":"soon"})"),
       "input contains invalid characters at line 1 column 101"},
      {"schedules", schedule_with(R"({"type":"window_focus","title":"a"})", "\"Macro\""),
       "unknown variant `Macro`, expected `macro` or `script` at line 1 column 43"},
      {"schedules", schedule_with(R"({"type":"window_focus","title":"a"})", "5"), "expected value at line 1 column 37"},
      {"schedules", R"([["s","n","macro","t",["interval",5],1,1,true,"2024-05-01T00:00:00Z",null]])",
       "invalid length 10, expected struct Schedule with 11 elements at line 1 column 74"},
      {"schedules", "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      // syntax
      {"settings", R"({"id":})", "expected value at line 1 column 7"},
      {"settings", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"settings", R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"settings", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"settings", R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"settings", R"({"a)", "EOF while parsing a string at line 1 column 3"},
      {"settings", R"({"a":"\q"})", "invalid escape at line 1 column 8"},
      {"settings", R"({"play_hotkey":"\ud800x"})", "unexpected end of hex escape at line 1 column 23"},
      {"settings", R"({"a":"\ud800x"})", "(read)"},  // skipped values are not decoded
      {"settings", R"({"play_hotkey":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 22"},
      {"settings", "{\"a\":\"\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"settings", R"({1:2})", "key must be a string at line 1 column 2"},
      {"settings", R"({"a":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {"settings", R"({"a":tru})", "expected ident at line 1 column 9"},
      {"settings", R"({"a":01})", "invalid number at line 1 column 7"},
      {"settings", R"({"a":1.})", "invalid number at line 1 column 8"},
      {"settings", R"({"find_image_threshold":1e999})", "number out of range at line 1 column 29"},
      {"settings", "", "EOF while parsing a value at line 1 column 0"},
      {"settings", "{} x", "trailing characters at line 1 column 4"},
      {"settings", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"settings", "{\n  \"mcp_port\": 1,\n  \"mcp_port\": 2\n}", "duplicate field `mcp_port` at line 3 column 12"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on, so one run shows each row that differs; the reader's name and
    // the text identify it.
    EXPECT_EQ(read_error(c.what, c.text), c.error) << c.what << ": " << c.text;
  }
}

TEST(JsonReader, ToleratedForms) {
  // Whitespace after the value, unknown keys (nested ones too), any key order,
  // the array form, escapes including surrogate pairs.
  auto s = parse_settings(
      " {\"zzz\": {\"a\": [1, {\"b\": null}]}, \"mcp_port\": 40000, \"record_hotkey\": \"\\u0046\\ud83d\\ude00\"} "
      "\r\n\t");
  // The checks below read through s, so a failed read must end the test here.
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->mcp_port, 40000);
  EXPECT_EQ(s->record_hotkey, "F\xF0\x9F\x98\x80");
  // A key that is absent keeps its default.
  EXPECT_EQ(s->play_hotkey, "F5");
  // Each setting has a default, so the list form may be empty as well as the object.
  EXPECT_EQ(*parse_settings("[]"), default_settings());
  EXPECT_EQ(*parse_settings("{}"), default_settings());
  // A whole number is accepted for a floating-point field; the reverse, 2.5 for a whole-number
  // field, is refused in the table above.
  EXPECT_EQ(parse_settings(R"({"find_image_threshold":1})")->find_image_threshold, 1.0);
  EXPECT_EQ(parse_settings(R"({"mcp_port":80})")->mcp_port, 80);
  // A key differing only in letter case is unknown; unknown keys are dropped.
  auto unknown = parse_settings(R"({"MCP_PORT":1,"future":true})");
  ASSERT_TRUE(unknown);
  // Comparing the written texts shows both halves: MCP_PORT did not change the port, and "future"
  // is not written back.
  EXPECT_EQ(settings_to_json(*unknown), settings_to_json(default_settings()));
}

// Input nested this deep would exhaust the call stack of a reader that recursed without a limit,
// and that would end the whole test program. Kept values therefore have a depth limit that gives
// an ordinary failure.
TEST(JsonReader, DeepNestingFailsInsteadOfOverflowing) {
  // The unknown keys of a tagged event are kept until the tag is known.
  std::string deep = R"([{"type":"wait","delay":1,"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}]";
  // Only success or failure matters here, so the callback returns true in place of the events.
  auto events = json::read_whole<bool>(deep, [](json::Reader& r) {
    auto e = read_macro_events(r);
    if (!e) throw json::ReadFailure{e.error().message};
    return true;
  });
  ASSERT_FALSE(events);
  // Looks for a part of the message, so the place does not matter.
  EXPECT_NE(events.error().message.find("recursion limit exceeded"), std::string::npos);
  // Skipped values may nest deeply: they are not kept.
  auto s = parse_settings("{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
  // Half as many levels as above, yet far more than the limit for kept values would allow if it
  // applied here.
  EXPECT_TRUE(s) << s.error().message;
}

}  // namespace
}  // namespace velistra::storage
