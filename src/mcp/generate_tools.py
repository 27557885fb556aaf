#!/usr/bin/env python3
"""Writes what the build derives from tools.json, the MCP tools' table.

Into the build folder (--out, its generated/ folder):
  mcp/tool_arguments.h   each tool's arguments as a struct with its reader (defaults, ranges)
  mcp/tool_table.h       the handlers' declarations and the catalogue in tools/list's order
Into the source tree with --write (committed, so the UI builds and reviews as plain files and
the goldens read as they are answered; the build never writes into the source tree):
  ui/src/dialogs/help/mcpTools.ts       the help's groups and tools
  ui/src/i18n/mcpToolTexts.ts           the help's help.mcp.tool_* texts of each dictionary
  tests/mcp/golden/tools_list_result.json  the result of tools/list, byte for byte
With --check it writes nothing and fails naming each of those files that differs from the table.
"""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from generated_files import finish  # noqa: E402

NAME = re.compile(r"^[a-z][a-z0-9_]*$")
TYPES = ("string", "integer", "number")
UI_LANGUAGES = ("ja", "en")
HEADER = "Generated from src/mcp/tools.json by generate_tools.py; do not edit."
COMMAND = "python3 src/mcp/generate_tools.py --table src/mcp/tools.json --root . --write"
UI_TOOLS = "ui/src/dialogs/help/mcpTools.ts"
UI_TEXTS = "ui/src/i18n/mcpToolTexts.ts"
GOLDEN = "tests/mcp/golden/tools_list_result.json"


class TableError(Exception):
    pass


def number_text(value):
    return repr(float(value)) if isinstance(value, float) else str(value)


def check_argument(tool, arg):
    where = f"tool {tool}, argument {arg.get('name', '?')}"
    if not NAME.match(arg.get("name", "")):
        raise TableError(f"{where}: the name must be snake case")
    kind = arg.get("type")
    if kind not in TYPES:
        raise TableError(f"{where}: type must be one of {', '.join(TYPES)}")
    if not isinstance(arg.get("description"), str) or not arg["description"]:
        raise TableError(f"{where}: a description is missing")
    required = arg.get("required", False)
    if kind == "string":
        if "default" in arg or "range" in arg or "lowBits" in arg:
            raise TableError(f"{where}: a string takes no default, range or lowBits")
        return
    # A number or integer is optional and falls back to its default (an argument rule of the tools).
    if required or "default" not in arg:
        raise TableError(f"{where}: an optional {kind} needs its default (a {kind} is never required)")
    if kind == "integer":
        if ("range" in arg) == ("lowBits" in arg):
            raise TableError(f"{where}: an integer is clamped into its range [0, max] or keeps its lowBits (32)")
        if "range" in arg and (len(arg["range"]) != 2 or arg["range"][0] != 0):
            raise TableError(f"{where}: an integer's range is [0, max] (a negative value takes the default)")
        if "lowBits" in arg and arg["lowBits"] != 32:
            raise TableError(f"{where}: lowBits is 32")
        for v in [arg["default"], *arg.get("range", [])]:
            if not isinstance(v, int) or isinstance(v, bool) or v < 0:
                raise TableError(f"{where}: {v!r} is not a non-negative integer")
    else:
        if "lowBits" in arg or len(arg.get("range", ())) != 2:
            raise TableError(f"{where}: a number has its range [min, max]")
        if not all(isinstance(v, float) for v in [arg["default"], *arg["range"]]):
            raise TableError(f"{where}: a number's default and range are written with a decimal point")
    low, high = arg.get("range", (0, 2 ** 32 - 1))
    if not low <= arg["default"] <= high:
        raise TableError(f"{where}: the default is outside the range")
    # The description states what the table says, when it states it at all.
    text = arg["description"]
    said = re.search(r"デフォルト: ([^、）]+)", text)
    if said and said.group(1) != number_text(arg["default"]):
        raise TableError(f"{where}: the description says the default is {said.group(1)}, the table "
                         f"{number_text(arg['default'])}")
    said = re.search(r"範囲: ([^〜]+)〜([^、）]+)", text)
    if said and "range" in arg and list(said.groups()) != [number_text(v) for v in arg["range"]]:
        raise TableError(f"{where}: the description's range {said.group(1)}〜{said.group(2)} is not the table's")


def checked(table):
    tools = table["tools"]
    names = []
    for tool in tools:
        name = tool.get("name", "")
        if not NAME.match(name):
            raise TableError(f"`{name}` is not a tool name (snake case)")
        if name in names:
            raise TableError(f"tool {name} is in the table twice")
        names.append(name)
        if not isinstance(tool.get("description"), str) or not tool["description"]:
            raise TableError(f"tool {name}: a description is missing")
        arg_names = [a.get("name") for a in tool.get("args", [])]
        if len(set(arg_names)) != len(arg_names):
            raise TableError(f"tool {name} names an argument twice")
        for arg in tool.get("args", []):
            check_argument(name, arg)
        texts = tool.get("help", {})
        for lang in UI_LANGUAGES:
            if not isinstance(texts.get(lang), str) or not texts[lang]:
                raise TableError(f"tool {name}: the help's {lang} text is missing")
        unknown = set(tool) - {"name", "description", "args", "help", "stoppable"}
        if unknown:
            raise TableError(f"tool {name}: unknown column(s) {', '.join(sorted(unknown))}")
    placed = []
    for group in table["helpGroups"]:
        if not NAME.match(group.get("group", "")):
            raise TableError(f"help group `{group.get('group')}` is not a snake-case key")
        for name in group["tools"]:
            if name not in names:
                raise TableError(f"help group {group['group']} names {name}, which is no tool of the table")
            if name in placed:
                raise TableError(f"tool {name} is in two help groups")
            placed.append(name)
    for name in names:
        if name not in placed:
            raise TableError(f"tool {name} is in no help group (helpGroups)")
    return table


def load(path):
    with open(path, encoding="utf-8") as f:
        return checked(json.load(f))


# ---- native ----


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def cpp_string(text):
    out = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return f'"{out}"'


def cpp_number(value):
    return number_text(value)


def cpp_type(arg):
    if arg["type"] == "string":
        return "std::string" if arg.get("required") else "std::optional<std::string>"
    if arg["type"] == "number":
        return "double"
    return "std::uint32_t" if "lowBits" in arg else "std::uint64_t"


def can_fail(tool):
    return any(a.get("required") for a in tool.get("args", []))


def reader_lines(tool):
    struct = camel(tool["name"])
    result = f"Result<{struct}>" if can_fail(tool) else struct
    lines = [f"  static {result} read(const nlohmann::json& arguments) {{", f"    {struct} a;"]
    for arg in tool["args"]:
        n = arg["name"]
        if arg["type"] == "string" and arg.get("required"):
            lines += [f'    if (auto v = text_argument(arguments, "{n}")) a.{n} = std::move(*v);',
                      f'    else return required_argument("{n}");']
        elif arg["type"] == "string":
            lines.append(f'    a.{n} = text_argument(arguments, "{n}");')
        elif arg["type"] == "number":
            lines.append(f'    a.{n} = number_argument(arguments, "{n}", {n}_default, {n}_min, {n}_max);')
        elif "lowBits" in arg:
            lines.append(f'    a.{n} = low_32_argument(arguments, "{n}", {n}_default);')
        else:
            lines.append(f'    a.{n} = count_argument(arguments, "{n}", {n}_default, {n}_max);')
    lines += ["    return a;", "  }"]
    return lines


def tool_arguments_h(tools):
    body = []
    for tool in tools:
        if not tool.get("args"):
            continue
        struct = camel(tool["name"])
        body.append(f"// {tool['name']}: required arguments are read in this order, the first missing one is the error.")
        body.append(f"struct {struct} {{")
        for arg in tool["args"]:
            n, ctype = arg["name"], cpp_type(arg)
            if "default" in arg:
                body.append(f"  static constexpr {ctype} {n}_default = {cpp_number(arg['default'])};")
            if "range" in arg:
                body.append(f"  static constexpr {ctype} {n}_min = {cpp_number(arg['range'][0])};")
                body.append(f"  static constexpr {ctype} {n}_max = {cpp_number(arg['range'][1])};")
        for arg in tool["args"]:
            init = f" = {arg['name']}_default" if "default" in arg else ""
            body.append(f"  {cpp_type(arg)} {arg['name']}{init};")
        body += reader_lines(tool)
        body += ["};", ""]
    return "\n".join([
        "#pragma once", f"// {HEADER}", "// Each tool's arguments; optional ones never fail, they fall back to their defaults.",
        "#include <cstdint>", "#include <optional>", "#include <string>", "", "#include <nlohmann/json.hpp>", "",
        '#include "core/error.h"', '#include "mcp/arguments.h"', "",
        "namespace velistra::mcp::tool_args {", "", *body, "}  // namespace velistra::mcp::tool_args", ""])


def handler_signature(tool):
    params = ["const state::AppHandle& app"]
    if tool.get("args"):
        params.append(f"const tool_args::{camel(tool['name'])}& args")
    if tool.get("stoppable"):
        params.append("const std::atomic<bool>* stop")
    return f"Result<nlohmann::json> {tool['name']}({', '.join(params)})"


def dispatch_lines(tool):
    name = tool["name"]
    args = tool.get("args")
    used = " arguments" if args else ""
    stop = " stop" if tool.get("stoppable") else ""
    lines = [f"inline Result<nlohmann::json> call_{name}(const state::AppHandle& app, const nlohmann::json&{used}, "
             f"const std::atomic<bool>*{stop}) {{"]
    call = ["app"]
    if args:
        lines.append(f"  auto args = tool_args::{camel(name)}::read(arguments);")
        if can_fail(tool):
            lines.append("  if (!args) return std::unexpected(args.error());")
            call.append("*args")
        else:
            call.append("args")
    if tool.get("stoppable"):
        call.append("stop")
    lines += [f"  return handlers::{name}({', '.join(call)});", "}"]
    return lines


def tool_table_h(tools):
    decls = [handler_signature(t) + ";" for t in tools]
    dispatch = []
    arg_rows = []
    for tool in tools:
        dispatch += dispatch_lines(tool)
        if tool.get("args"):
            arg_rows.append(f"inline constexpr CatalogueArgument k{camel(tool['name'])}Arguments[] = {{")
            for a in tool["args"]:
                required = "true" if a.get("required") else "false"
                arg_rows.append(f"    {{\"{a['name']}\", \"{a['type']}\", {cpp_string(a['description'])}, {required}}},")
            arg_rows.append("};")
    rows = []
    for tool in tools:
        arguments = f"k{camel(tool['name'])}Arguments" if tool.get("args") else "{}"
        rows.append(f"    {{\"{tool['name']}\", {cpp_string(tool['description'])}, {arguments}, "
                    f"detail::call_{tool['name']}}},")
    return "\n".join([
        "#pragma once", f"// {HEADER}",
        "// The tools in tools/list's order: the handlers each row needs and the rows that call them.",
        "#include <atomic>", "#include <span>", "#include <string_view>", "", "#include <nlohmann/json.hpp>", "",
        '#include "core/error.h"', '#include "mcp/tool_arguments.h"', '#include "state/app_state.h"', "",
        "namespace velistra::mcp {", "",
        "// Written in mcp/tools.cpp, one for each row of the table.",
        "namespace handlers {", *decls, "}  // namespace handlers", "",
        "namespace detail {", *dispatch, "}  // namespace detail", "",
        "struct CatalogueArgument {", "  std::string_view name, type, description;", "  bool required;", "};",
        "", "struct CatalogueTool {", "  std::string_view name, description;",
        "  std::span<const CatalogueArgument> arguments;",
        "  Result<nlohmann::json> (*call)(const state::AppHandle&, const nlohmann::json&, const std::atomic<bool>*);", "};", "",
        *arg_rows, "",
        "inline constexpr CatalogueTool kToolTable[] = {", *rows, "};", "",
        "}  // namespace velistra::mcp", ""])


# ---- committed files ----


def tools_list_result(tools):
    out = []
    for tool in tools:
        schema = {"properties": {a["name"]: {"description": a["description"], "type": a["type"]}
                                 for a in tool.get("args", [])}, "type": "object"}
        required = [a["name"] for a in tool.get("args", []) if a.get("required")]
        if required:
            schema["required"] = required
        out.append({"description": tool["description"], "inputSchema": schema, "name": tool["name"]})
    # The server's own serialisation: keys sorted, no spaces, UTF-8 as it is.
    return json.dumps({"tools": out}, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def ts_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def ui_tools_ts(table):
    groups = table["helpGroups"]
    keys = " | ".join(ts_string(g["group"]) for g in groups)
    lines = [f"// {HEADER}", "// The help's MCP tools, by group in the help's order.", "import type { TKey } from '../../i18n';",
             "", f"export type McpGroupKey = {keys};", "",
             "export const MCP_HELP_GROUPS: readonly { key: McpGroupKey; labelKey: TKey }[] = ["]
    lines += [f"  {{ key: {ts_string(g['group'])}, labelKey: {ts_string(g['labelKey'])} }}," for g in groups]
    lines += ["];", "", "export const MCP_HELP_TOOLS: readonly { name: string; group: McpGroupKey; descKey: TKey }[] = ["]
    for g in groups:
        lines += [f"  {{ name: {ts_string(n)}, group: {ts_string(g['group'])}, descKey: 'help.mcp.tool_{n}' }},"
                  for n in g["tools"]]
    lines += ["];", ""]
    return "\n".join(lines)


def ui_texts_ts(table):
    order = [n for g in table["helpGroups"] for n in g["tools"]]
    rows = {t["name"]: t for t in table["tools"]}
    lines = [f"// {HEADER}", "// The help's MCP tool texts; each dictionary spreads its language's part.",
             "export const MCP_TOOL_TEXTS = {"]
    for lang in UI_LANGUAGES:
        lines.append(f"  {lang}: {{")
        lines += [f"    'help.mcp.tool_{n}': {ts_string(rows[n]['help'][lang])}," for n in order]
        lines.append("  },")
    lines += ["};", ""]
    return "\n".join(lines)


def committed_files(table):
    return {
        UI_TOOLS: ui_tools_ts(table),
        UI_TEXTS: ui_texts_ts(table),
        GOLDEN: tools_list_result(table["tools"]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--out", help="the build folder's generated/ folder")
    parser.add_argument("--root", required=True, help="the source tree (the committed files' root)")
    parser.add_argument("--write", action="store_true", help="write the committed files")
    parser.add_argument("--check", action="store_true", help="compare the committed files with the table")
    opts = parser.parse_args()
    try:
        table = load(opts.table)
        native = {
            "mcp/tool_arguments.h": tool_arguments_h(table["tools"]),
            "mcp/tool_table.h": tool_table_h(table["tools"]),
        }
        committed = committed_files(table)
    except (TableError, KeyError, TypeError, ValueError) as e:
        print(f"{opts.table}: {e}", file=sys.stderr)
        return 1
    return finish(out=opts.out, native=native, root=opts.root, committed=committed, check=opts.check,
                  write_committed=opts.write, remedy=COMMAND)


if __name__ == "__main__":
    sys.exit(main())
