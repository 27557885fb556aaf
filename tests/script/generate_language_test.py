"""The language table's checks: each fault is refused with the command it concerns."""
import copy
import json
import os
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "src", "script"))
import generate_language as gen  # noqa: E402

with open(os.path.join(ROOT, "src", "script", "language.json"), encoding="utf-8") as f:
    TABLE = json.load(f)


# A command the table can never hold: following the docs' recipe never makes it one.
NEW = "NEW" + "_X" * len(TABLE["commands"])
assert all(c["keyword"] != NEW for c in TABLE["commands"])


def row(table, keyword):
    return next(c for c in table["commands"] if c["keyword"] == keyword)


def drop_reader(t):
    del row(t, "KEY")["reader"]


def new_row(t):
    t["commands"].append({"keyword": NEW, "type": "NewKind", "family": "input", "schedule": "keeps",
                          "fields": [["ms", "u64"]], "read": "line", "invalid": {"ms": "bad '{}'"}})


def no_fields(t):
    del row(t, "OCR")["fields"]


def unknown_field_type(t):
    row(t, "WAIT")["fields"] = [["ms", "ms"]]


def text_default(t):
    row(t, "TYPE")["fields"] = [["text", "text", 1]]


def number_without_invalid(t):
    del row(t, "GET_COLOR")["invalid"]["y"]


def invalid_without_placeholder(t):
    row(t, "WAIT")["invalid"]["ms"] = "WAIT needs milliseconds"


def words_without_usage(t):
    del row(t, "HTTP_GET")["usage"]


def line_of_two_fields(t):
    row(t, "PRINT")["fields"].append(["more", "text"])


def generated_key(t):
    r = row(t, "KEY")
    del r["reader"]
    r["read"] = "line"


def optional_first(t):
    row(t, "FIND_IMAGE")["fields"].insert(0, ["first", "text?"])


def hand_reader_with_usage(t):
    row(t, "SCROLL")["usage"] = "SCROLL UP 3"


def generated_name_of_a_hand_reader(t):
    row(t, "SCROLL")["reader"] = "read_wait"


def new_row_shown_but_help(t):
    new_row(t)
    t["reference"]["rows"].append({"keywords": [NEW], "syntax": NEW, "desc": "new", "example": NEW})
    t["mcp"].append({"keyword": NEW, "line": f"{NEW}  # new"})


def twice(t):
    t["commands"].append(dict(row(t, "WAIT"), type="Wait2"))


def absent_mark_dropped(t):
    row(t, "MOUSE_DOWN")["absentFrom"] = []


def unknown_keyword(t):
    t["help"][0]["examples"][0]["keyword"] = "GOTO"


def bad_family(t):
    row(t, "KEY")["family"] = "keys"


def no_schedule(t):
    del row(t, "OCR")["schedule"]


def unknown_text_names_no_command(t):
    t["unknownCommand"]["text"] = t["unknownCommand"]["text"].replace("/OCR/", "/SCAN/")


class TableChecks(unittest.TestCase):
    def test_the_table_itself_passes(self):
        gen.checked(copy.deepcopy(TABLE))

    def test_each_fault_names_what_is_wrong(self):
        cases = [
            (drop_reader, "command KEY has no reader"),
            (no_fields, "command OCR has no fields"),
            (unknown_field_type, "command WAIT: field ms has type `ms`"),
            (text_default, "command TYPE: field text: only a number field has a default"),
            (number_without_invalid, "command GET_COLOR: field y needs its invalid text"),
            (invalid_without_placeholder, "command WAIT: field ms needs its invalid text, with one {}"),
            (words_without_usage, "command HTTP_GET: its usage text is needed"),
            (line_of_two_fields, "command PRINT: read line puts the rest of the line into one field"),
            (generated_key, "command KEY: a generated reader cannot read field key (key)"),
            (optional_first, "command FIND_IMAGE: field name follows an optional field"),
            (hand_reader_with_usage, "command SCROLL: usage and invalid are the texts of a generated reader"),
            (generated_name_of_a_hand_reader, "command WAIT: its generated reader read_wait is the name"),
            (new_row, f"command {NEW} is missing from reference"),
            (new_row_shown_but_help, f"command {NEW} is missing from help"),
            (twice, "command WAIT is in the table twice"),
            (absent_mark_dropped, "command MOUSE_DOWN is missing from help"),
            (unknown_keyword, "`GOTO` is not a command"),
            (bad_family, "command KEY: family"),
            (no_schedule, "command OCR: schedule must be keeps"),
            (unknown_text_names_no_command, "unknownCommand: `SCAN` is not a command of the table"),
        ]
        for fault, message in cases:
            with self.subTest(fault.__name__):
                table = copy.deepcopy(TABLE)
                fault(table)
                with self.assertRaises(gen.TableError) as caught:
                    gen.checked(table)
                self.assertIn(message, str(caught.exception))

    def test_a_command_shown_where_marked_absent_is_refused(self):
        table = copy.deepcopy(TABLE)
        row(table, "CALL")["absentFrom"] = ["reference", "help"]
        with self.assertRaisesRegex(gen.TableError, "command CALL is shown in help but marked absent"):
            gen.checked(table)

    def test_the_native_lists_follow_the_rows(self):
        commands = TABLE["commands"]
        kinds = gen.language_table_h(commands, TABLE["unknownCommand"]["text"])
        self.assertIn("using CommandKinds = List<cmd::Wait, cmd::Key, cmd::KeyDown,", kinds)
        self.assertIn("    true,  // WAIT\n", kinds)
        self.assertIn("    false,  // OCR\n", kinds)
        readers = gen.reader_table_h(commands)
        # The block commands are read by the parser, not by a row's reader.
        self.assertNotIn('"LOOP"', readers)
        self.assertEqual(readers.count("read_key("), 1)  # declared once for its three rows
        self.assertIn('{"KEY_UP", read_key}', readers)
        execs = gen.exec_table_h(commands)
        self.assertEqual(execs.count("ExecFlow exec("), len(commands))

    def test_the_structs_and_readers_follow_the_fields(self):
        structs = gen.command_structs_h(TABLE["commands"])
        self.assertIn("struct WaitImage {\n  std::string name;\n  std::string x_var;\n  std::string y_var;\n"
                      "  std::uint64_t timeout_ms = 5000;\n  std::optional<std::string> threshold;\n", structs)
        self.assertEqual(structs.count("friend bool operator=="), len(TABLE["commands"]))
        readers = gen.table_readers_cpp(TABLE["commands"])
        # Words are counted before any is read; each number is read in the fields' order.
        get_color = readers[readers.index("read_get_color("):]
        get_color = get_color[:get_color.index("\n}\n")]
        self.assertLess(get_color.index("words.size() < 5"), get_color.index("read_i32(words[3])"))
        self.assertLess(get_color.index("read_i32(words[3])"), get_color.index("read_i32(words[4])"))
        self.assertIn("if (words.size() > 3) c.threshold = std::string(words[3]);", readers)
        # A row read by hand gets no reader from the table.
        self.assertNotIn("read_scroll(", readers)
        self.assertIn("std::optional<ScriptCommand> read_break(const std::string&, std::string_view, "
                      "const LineContext&) {", readers)

if __name__ == "__main__":
    unittest.main()
