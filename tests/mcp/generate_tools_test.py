"""The MCP tools' table: each fault is refused with the tool it concerns, and the committed files
follow the rows."""
import copy
import json
import os
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "src", "mcp"))
import generate_tools as gen  # noqa: E402

with open(os.path.join(ROOT, "src", "mcp", "tools.json"), encoding="utf-8") as f:
    TABLE = json.load(f)


def tool(table, name):
    return next(t for t in table["tools"] if t["name"] == name)


def arg(table, name, key):
    return next(a for a in tool(table, name)["args"] if a["name"] == key)


def new_tool(t):
    t["tools"].append({"name": "new_tool", "help": {"ja": "新", "en": "New"}, "description": "New."})


def new_tool_grouped(t):
    new_tool(t)
    t["helpGroups"][0]["tools"].append("new_tool")


def twice(t):
    t["tools"].append(copy.deepcopy(tool(t, "get_status")))


def no_english_help(t):
    del tool(t, "get_status")["help"]["en"]


def default_said_otherwise(t):
    arg(t, "get_execution_log", "limit")["default"] = 20


def range_said_otherwise(t):
    arg(t, "run_script", "speed")["range"] = [0.5, 10.0]


def integer_without_rule(t):
    del arg(t, "get_execution_log", "limit")["range"]


def number_written_as_integer(t):
    arg(t, "run_macro", "speed")["default"] = 1


def optional_without_default(t):
    del arg(t, "wait_for_completion", "timeout_ms")["default"]


def unknown_type(t):
    arg(t, "get_script", "name_or_id")["type"] = "boolean"


def group_names_no_tool(t):
    t["helpGroups"][1]["tools"].append("get_state")


class TableChecks(unittest.TestCase):
    def test_the_table_itself_passes(self):
        gen.checked(copy.deepcopy(TABLE))

    def test_each_fault_names_what_is_wrong(self):
        cases = [
            (new_tool, "tool new_tool is in no help group"),
            (twice, "tool get_status is in the table twice"),
            (no_english_help, "tool get_status: the help's en text is missing"),
            (default_said_otherwise, "tool get_execution_log, argument limit: the description says the default "
                                     "is 10, the table 20"),
            (range_said_otherwise, "tool run_script, argument speed: the description's range 0.1〜10.0"),
            (integer_without_rule, "tool get_execution_log, argument limit: an integer is clamped"),
            (number_written_as_integer, "tool run_macro, argument speed: a number's default and range are written"),
            (optional_without_default, "tool wait_for_completion, argument timeout_ms: an optional integer needs its default"),
            (unknown_type, "tool get_script, argument name_or_id: type must be one of"),
            (group_names_no_tool, "help group script names get_state, which is no tool of the table"),
        ]
        for fault, message in cases:
            with self.subTest(fault.__name__):
                table = copy.deepcopy(TABLE)
                fault(table)
                with self.assertRaises(gen.TableError) as caught:
                    gen.checked(table)
                self.assertIn(message, str(caught.exception))

    def test_a_new_row_reaches_every_file(self):
        table = copy.deepcopy(TABLE)
        new_tool_grouped(table)
        gen.checked(table)
        native = gen.tool_table_h(table["tools"])
        # The handler each row needs is declared, so that a missing one fails the link by name.
        self.assertIn("Result<nlohmann::json> new_tool(const state::AppHandle& app);", native)
        self.assertTrue(native.rstrip().endswith('detail::call_new_tool},\n};\n\n}  // namespace velistra::mcp'))
        files = gen.committed_files(table)
        self.assertTrue(files[gen.GOLDEN].endswith(
            '{"description":"New.","inputSchema":{"properties":{},"type":"object"},"name":"new_tool"}]}'))
        self.assertIn("{ name: 'new_tool', group: 'macro', descKey: 'help.mcp.tool_new_tool' },",
                      files[gen.UI_TOOLS])
        self.assertIn("'help.mcp.tool_new_tool': 'New',", files[gen.UI_TEXTS])

    def test_readers_keep_the_required_order_and_the_rules(self):
        readers = gen.tool_arguments_h(TABLE["tools"])
        create = readers[readers.index("struct CreateScript"):readers.index("struct UpdateScript")]
        self.assertLess(create.index('required_argument("name")'), create.index('required_argument("content")'))
        self.assertIn("static Result<CreateScript> read(", create)
        # Without a required argument the reader cannot fail.
        self.assertIn("static WaitForCompletion read(", readers)
        self.assertIn('a.loop_count = low_32_argument(arguments, "loop_count", loop_count_default);', readers)
        self.assertIn("static constexpr std::uint64_t timeout_ms_max = 300000;", readers)


if __name__ == "__main__":
    unittest.main()
