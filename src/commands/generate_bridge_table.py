#!/usr/bin/env python3
"""Writes what the build derives from bridge_table.json.

Into the build folder (--out, its generated/ folder):
  commands/command_table.h  the registry's names and threads
  commands/command_args.h   each command's arguments as a struct, and its reader
  state/event_names.h       the event names
Into the source tree with --write (committed, so the UI builds, type-checks and runs its tests
from a fresh clone; the build never writes into the source tree):
  ui/src/generated/commands.ts      the UI's command wrappers
  ui/src/generated/events.ts        the UI's event names and payload types
  ui/src/generated/commandNames.js  the mock bridge's command list
With --check it writes nothing and fails naming each of them that differs from the table.
"""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from generated_files import finish  # noqa: E402

SCALARS = {
    "string": "string",
    "bool": "boolean",
    "f64": "number",
    "u16": "number",
    "u32": "number",
    "u64": "number",
    "i32": "number",
    "i64": "number",
}
THREADS = ("worker", "main")
NAME = re.compile(r"^[a-z][a-z0-9_]*$")
KEY = re.compile(r"^[A-Za-z][A-Za-z0-9]*\??$")
COMMAND = "python3 src/commands/generate_bridge_table.py --table src/commands/bridge_table.json --root . --write"
TS_TYPE = re.compile(r"^[A-Za-z0-9_'| \[\]]+$")
# What a native argument of each type is: its C++ type and how CommandCall reads it.
CPP_SCALARS = {
    "string": "std::string",
    "bool": "bool",
    "f64": "double",
    "u16": "std::uint16_t",
    "u32": "std::uint32_t",
    "u64": "std::uint64_t",
    "i32": "std::int32_t",
    "i64": "std::int64_t",
}
# A record argument's type, the storage reader that checks it, and its header.
RECORDS = {
    "MacroEvent": ("storage::MacroEvent", "storage::macro_event_from_value", "storage/schema/macro.h"),
    "CreateScheduleInput": ("storage::CreateScheduleInput", "storage::read_create_schedule_input",
                            "storage/schema/schedule.h"),
}
HEADER = "Generated from src/commands/bridge_table.json by generate_bridge_table.py; do not edit."


class TableError(Exception):
    pass


def arg_ts_type(command, key, spec):
    parts = [p.strip() for p in spec.split("|")]
    nullable = parts[-1] == "null" and len(parts) > 1
    if nullable:
        parts = parts[:-1]
    base = "|".join(parts)
    if base in SCALARS:
        ts = SCALARS[base]
    elif base.startswith("record:") and re.match(r"^[A-Z][A-Za-z0-9]*$", base[7:]):
        ts = base[7:]
    elif base.startswith("string:") and TS_TYPE.match(base[7:]):
        ts = " | ".join(p.strip() for p in base[7:].split("|"))
    else:
        raise TableError(f"command {command}: argument {key} has the unknown type `{spec}`")
    return ts + (" | null" if nullable else "")


def arg_cpp(command, key, spec, optional):
    """The argument's C++ type and, for a record, its storage reader and that reader's header."""
    parts = [p.strip() for p in spec.split("|")]
    nullable = parts[-1] == "null" and len(parts) > 1
    base = parts[0]
    scalar = "string" if base.startswith("string:") else base
    if scalar in CPP_SCALARS:
        cpp = CPP_SCALARS[scalar]
        return (f"std::optional<{cpp}>" if nullable or optional else cpp), None
    record = RECORDS.get(base[7:]) if base.startswith("record:") else None
    if record is None:
        raise TableError(f"command {command}: argument {key} has no native reader for `{spec}` "
                         "(a record type needs a line in RECORDS)")
    if nullable or optional:
        raise TableError(f"command {command}: the record argument {key} cannot be left out")
    return record[0], record


def snake(key):
    return re.sub(r"([A-Z])", lambda m: "_" + m.group(1).lower(), key)


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(w[:1].upper() + w[1:] for w in rest)


def load(path):
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    commands, seen, group = [], set(), None
    for row in table["commands"]:
        if "group" in row:
            group = row["group"]
            continue
        name = row.get("name", "")
        if not NAME.match(name):
            raise TableError(f"`{name}` is not a command name (lower case, digits, _)")
        if name in seen:
            raise TableError(f"command {name} is in the table twice")
        seen.add(name)
        if row.get("thread") not in THREADS:
            raise TableError(f"command {name}: thread must be one of {', '.join(THREADS)}")
        answer = row.get("answer")
        if not isinstance(answer, str) or not TS_TYPE.match(answer):
            raise TableError(f"command {name}: the answer needs a type")
        args, keys = [], set()
        for arg in row.get("args", []):
            if not (2 <= len(arg) <= 3) or not KEY.match(arg[0]):
                raise TableError(f"command {name}: argument {arg!r} is not [key, type] or [key, type, default]")
            key = arg[0].rstrip("?")
            if key in keys:
                raise TableError(f"command {name}: argument {key} is there twice")
            keys.add(key)
            args.append({
                "key": key,
                "optional": arg[0].endswith("?"),
                "ts": arg_ts_type(name, key, arg[1]),
                "cpp": arg_cpp(name, key, arg[1], arg[0].endswith("?")),
                "default": arg[2] if len(arg) == 3 else None,
            })
        commands.append({"name": name, "thread": row["thread"], "answer": answer, "args": args,
                         "doc": row.get("doc"), "group": group})
    events, seen = [], set()
    for row in table["events"]:
        name = row.get("name", "")
        if not NAME.match(name) or name in seen:
            raise TableError(f"event `{name}` is not a name or is in the list twice")
        seen.add(name)
        if not TS_TYPE.match(row.get("payload", "")):
            raise TableError(f"event {name}: the payload needs a type")
        events.append({"name": name, "payload": row["payload"], "doc": row.get("doc")})
    return commands, events


def command_table_h(commands):
    lines = [
        "#pragma once",
        f"// {HEADER}",
        "#include <array>",
        "#include <cstddef>",
        "#include <string_view>",
        "",
        "namespace velistra::commands {",
        "",
        "struct CommandSpec {",
        "  std::string_view name;",
        "  bool main_thread;  // answered on the main thread before the dispatcher returns",
        "};",
        "",
        "// A command by its row; the registry's register_* lists name handlers with it.",
        "enum class CommandId : std::size_t {",
    ]
    lines += [f"  {c['name']}," for c in commands]
    lines += [
        "};",
        "",
        f"inline constexpr std::array<CommandSpec, {len(commands)}> kCommandTable{{{{",
    ]
    lines += [f"    {{\"{c['name']}\", {'true' if c['thread'] == 'main' else 'false'}}}," for c in commands]
    sizes = [len(c["name"]) for c in commands]
    lines += [
        "}};",
        "",
        f"inline constexpr std::size_t kShortestCommandName = {min(sizes)};",
        f"inline constexpr std::size_t kLongestCommandName = {max(sizes)};",
        "",
        "constexpr const CommandSpec& command_spec(CommandId id) { return kCommandTable[static_cast<std::size_t>(id)]; }",
        "",
        "}  // namespace velistra::commands",
        "",
    ]
    return "\n".join(lines)


def args_struct_name(command):
    return camel(command["name"])[:1].upper() + camel(command["name"])[1:] + "Args"


def command_args_h(commands):
    headers = sorted({a["cpp"][1][2] for c in commands for a in c["args"] if a["cpp"][1]})
    lines = [
        "#pragma once",
        f"// {HEADER}",
        "// clang-format off",
        "// Each command's arguments as a struct, read in the table's order with the readers' texts;",
        "// ArgsFor<id>::type is the struct, NoArgs for a command without arguments.",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "",
        "#include \"commands/registry.h\"",
    ]
    lines += [f"#include \"{h}\"" for h in headers]
    lines += ["", "namespace velistra::commands {", ""]
    for c in commands:
        if not c["args"]:
            lines.append(f"template <>\nstruct ArgsFor<CommandId::{c['name']}> {{\n  using type = NoArgs;\n}};")
            continue
        struct = args_struct_name(c)
        lines.append(f"struct {struct} {{")
        for a in c["args"]:
            cpp = a["cpp"][0]
            init = "{}" if cpp in CPP_SCALARS.values() and cpp != "std::string" else ""
            lines.append(f"  {cpp} {snake(a['key'])}{init};")
        lines.append("")
        lines.append(f"  static Result<{struct}> read(const CommandCall& call) {{")
        lines.append(f"    {struct} args;")
        for a in c["args"]:
            reader = f", {a['cpp'][1][1]}" if a["cpp"][1] else ""
            lines.append(f"    if (auto s = call.read(\"{a['key']}\", args.{snake(a['key'])}{reader}); !s) "
                         "return std::unexpected(s.error());")
        lines.append("    return args;")
        lines.append("  }")
        lines.append("};")
        lines.append(f"template <>\nstruct ArgsFor<CommandId::{c['name']}> {{\n  using type = {struct};\n}};")
    lines += ["", "}  // namespace velistra::commands", "// clang-format on", ""]
    return "\n".join(lines)


def event_names_h(events):
    lines = [
        "#pragma once",
        f"// {HEADER}",
        "#include <array>",
        "#include <string_view>",
        "",
        "// The events the native side sends to the pages.",
        "namespace velistra::state::events {",
        "",
    ]
    for e in events:
        note = f"  // {e['payload']}" + (f": {e['doc']}" if e["doc"] else "")
        lines.append(f"inline constexpr std::string_view {e['name']}{{\"{e['name']}\"}};{note}")
    lines += [
        "",
        f"inline constexpr std::array<std::string_view, {len(events)}> kAll{{",
    ]
    lines += [f"    {e['name']}," for e in events]
    lines += ["};", "", "}  // namespace velistra::state::events", ""]
    return "\n".join(lines)


def referenced_types(type_texts):
    found = set()
    for text in type_texts:
        found.update(re.findall(r"\b[A-Z][A-Za-z0-9]*\b", text))
    return sorted(found)


UI_DIR = "ui/src/generated"


def ts_import(module):
    return f"../bridge/{module}"


def commands_ts(commands):
    used = referenced_types([c["answer"] for c in commands] + [a["ts"] for c in commands for a in c["args"]])
    lines = [
        f"// {HEADER}",
        "// One wrapper per native command: it builds the argument object and returns the bridge's promise.",
        f"import {{ invoke }} from '{ts_import('bridge')}';",
        "import type {",
    ]
    lines += [f"  {t}," for t in used]
    lines += [f"}} from '{ts_import('types')}';"]
    group = None
    for c in commands:
        if c["group"] != group:
            group = c["group"]
            lines += ["", f"// {group}"]
        params = []
        for a in c["args"]:
            if a["default"] is not None:
                params.append(f"{a['key']}: {a['ts']} = {json.dumps(a['default'])}")
            else:
                params.append(f"{a['key']}{'?' if a['optional'] else ''}: {a['ts']}")
        call = f"invoke<{c['answer']}>('{c['name']}'"
        if c["args"]:
            call += ", { " + ", ".join(a["key"] for a in c["args"]) + " }"
        call += ")"
        if c["doc"]:
            lines.append(f"/** {c['doc']} */")
        lines.append(f"export const {camel(c['name'])} = ({', '.join(params)}) =>")
        lines.append(f"  {call};")
    lines.append("")
    return "\n".join(lines)


def events_ts(events):
    used = referenced_types([e["payload"] for e in events])
    lines = [f"// {HEADER}"]
    if used:
        lines.append(f"import type {{ {', '.join(used)} }} from '{ts_import('types')}';")
    lines += ["", "/** The native events and their payloads. */", "export interface NativeEvents {"]
    for e in events:
        if e["doc"]:
            lines.append(f"  /** {e['doc'][:1].upper() + e['doc'][1:]}. */")
        lines.append(f"  {e['name']}: {e['payload']};")
    lines += ["}", "", "/** Every native event name, in the list's order. */", "export const NATIVE_EVENTS = ["]
    lines += [f"  '{e['name']}'," for e in events]
    lines += ["] as const satisfies readonly (keyof NativeEvents)[];", ""]
    return "\n".join(lines)


def command_names_js(commands):
    names = ",\n".join(f"  '{c['name']}'" for c in commands)
    return (f"// {HEADER}\n"
            "// Every native command, for the mock bridge (load before tests/mock-bridge.js).\n"
            f"globalThis.__velistraCommandNames = Object.freeze([\n{names},\n]);\n")


def ui_files(commands, events):
    return {
        f"{UI_DIR}/commands.ts": commands_ts(commands),
        f"{UI_DIR}/events.ts": events_ts(events),
        f"{UI_DIR}/commandNames.js": command_names_js(commands),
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
        commands, events = load(opts.table)
    except (TableError, KeyError, ValueError) as e:
        print(f"{opts.table}: {e}", file=sys.stderr)
        return 1
    ui = ui_files(commands, events)
    native = {
        "commands/command_table.h": command_table_h(commands),
        "commands/command_args.h": command_args_h(commands),
        "state/event_names.h": event_names_h(events),
    }
    return finish(out=opts.out, native=native, root=opts.root, committed=ui, check=opts.check,
                  write_committed=opts.write, remedy=COMMAND)


if __name__ == "__main__":
    sys.exit(main())
