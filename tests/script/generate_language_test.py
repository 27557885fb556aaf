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
    del row(t, "WAIT")["reader"]


def new_row(t):
    t["commands"].append({"keyword": NEW, "type": "NewKind", "family": "input", "schedule": "keeps",
                          "reader": "read_new"})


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
            (drop_reader, "command WAIT has no reader"),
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

    def test_a_row_without_its_struct_is_named(self):
        with open(os.path.join(ROOT, "src", "script", "parser", "script_command.h"), encoding="utf-8") as f:
            header = f.read()
        gen.check_structs(TABLE["commands"], header, "script_command.h")
        table = copy.deepcopy(TABLE)
        new_row(table)
        with self.assertRaisesRegex(gen.TableError, "^command NEW_X.*: struct cmd::NewKind is missing from "
                                                    "script_command.h$"):
            gen.check_structs(table["commands"], header, "script_command.h")


if __name__ == "__main__":
    unittest.main()
