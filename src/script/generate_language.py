#!/usr/bin/env python3
"""Writes what the build derives from language.json.

Into the build folder (--out, its generated/ folder):
  script/language_table.h         the command kinds, their names and keywords
  script/parser/reader_table.h    the readers' declarations and the keyword dispatch
  script/executor/exec_table.h    the executors' declarations
  mcp/scr_reference_document.h    the agents' reference text of each platform
Into the web UI's sources with --write-ui (committed, so the UI builds and reviews as plain
files; the build never writes into the source tree):
  src/views/script/reference.examples.json  the script view's reference rows
  src/views/script/scrKeywords.json         the editor's keywords
  src/dialogs/help/scrHelp.examples.json    the help dialog's examples and their keys
  src/i18n/scrDescTexts.ts                  the scr.desc.* texts of each dictionary
With --check it writes nothing and fails naming each UI file that differs from the table, and
with --mcp-golden each platform's reference that differs from its golden copy there.
"""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from generated_files import finish, read_or_none  # noqa: E402

KEYWORD = re.compile(r"^[A-Z][A-Z0-9_]*$")
TYPE = re.compile(r"^[A-Z][A-Za-z0-9]*$")
READER = re.compile(r"^read_[a-z0-9_]+$")
KEY = re.compile(r"^[a-z][a-z0-9_]*$")
FAMILIES = ("flow", "input", "screen", "text")
SCHEDULES = ("keeps", "resets")
SURFACES = ("reference", "help", "mcp")
UI_LANGUAGES = ("ja", "en")
HEADER = "Generated from src/script/language.json by generate_language.py; do not edit."


class TableError(Exception):
    pass


def check_commands(rows):
    seen_keywords, seen_types = set(), set()
    for row in rows:
        keyword = row.get("keyword", "")
        if not KEYWORD.match(keyword):
            raise TableError(f"`{keyword}` is not a keyword (upper case, digits, _)")
        if keyword in seen_keywords:
            raise TableError(f"command {keyword} is in the table twice")
        seen_keywords.add(keyword)
        if not TYPE.match(row.get("type", "")) or row["type"] in seen_types:
            raise TableError(f"command {keyword}: type must be a new struct name")
        seen_types.add(row["type"])
        if row.get("family") not in FAMILIES:
            raise TableError(f"command {keyword}: family (its executor file) must be one of {', '.join(FAMILIES)}")
        if row.get("schedule") not in SCHEDULES:
            raise TableError(f"command {keyword}: schedule must be keeps (it only waits, synthesises input or "
                             "touches variables) or resets (work of unknown length)")
        if ("reader" in row) == ("block" in row):
            raise TableError(f"command {keyword} has no reader: name its read_* function (or its block words)")
        if "reader" in row and not READER.match(row["reader"]):
            raise TableError(f"command {keyword}: reader `{row['reader']}` is not a read_* name")
        for surface in row.get("absentFrom", []):
            if surface not in SURFACES:
                raise TableError(f"command {keyword}: absentFrom names `{surface}`, not one of {', '.join(SURFACES)}")


def check_unknown_command(unknown, known):
    """The frozen text names only commands of the table; new commands do not join it."""
    text = unknown.get("text") if isinstance(unknown, dict) else None
    if not isinstance(text, str) or text.count("{}") != 1:
        raise TableError("unknownCommand needs a text with one {} for the keyword")
    for word in text.split(" — ", 1)[-1].split("/"):
        if word != ".." and word not in known:
            raise TableError(f"unknownCommand: `{word}` is not a command of the table")


def check_structs(commands, header, where):
    """Each row's struct is declared in the parser's header, or the build says which one is missing."""
    for row in commands:
        if not re.search(rf"^struct {row['type']} {{", header, re.M):
            raise TableError(f"command {row['keyword']}: struct cmd::{row['type']} is missing from {where}")


def per_language(value, where):
    """A text the same in both UI languages, or one of each."""
    if isinstance(value, str):
        return {lang: value for lang in UI_LANGUAGES}
    if isinstance(value, dict) and all(isinstance(value.get(lang), str) for lang in UI_LANGUAGES):
        return value
    raise TableError(f"{where} needs a text, or one for each of {', '.join(UI_LANGUAGES)}")


def load(path):
    with open(path, encoding="utf-8") as f:
        return checked(json.load(f))


def checked(table):
    commands = table["commands"]
    check_commands(commands)
    keywords = [c["keyword"] for c in commands]
    known = set(keywords)
    check_unknown_command(table.get("unknownCommand"), known)

    def covers(surface, where, keyword):
        if keyword not in known:
            raise TableError(f"{where}: `{keyword}` is not a command of the table")
        shown[surface].add(keyword)

    shown = {s: set() for s in SURFACES}
    for k, row in enumerate(table["reference"]["rows"]):
        where = f"reference row {k + 1}"
        if not row.get("keywords"):
            raise TableError(f"{where} names no command in keywords")
        for keyword in row.get("keywords", []):
            covers("reference", where, keyword)
        for field in ("syntax", "desc", "example"):
            row[field] = per_language(row.get(field), f"{where}: {field}")
    help_keys = set()
    for category in table["help"]:
        if not KEY.match(category.get("category", "")):
            raise TableError(f"help category `{category.get('category')}` is not a key")
        for ex in category["examples"]:
            key = ex.get("key", "")
            if not KEY.match(key) or key in help_keys:
                raise TableError(f"help example `{key}` is not a key or is there twice")
            help_keys.add(key)
            covers("help", f"help example {key}", ex.get("keyword", ""))
            if not isinstance(ex.get("example"), str):
                raise TableError(f"help example {key} has no example")
            for lang in UI_LANGUAGES:
                if not isinstance(ex.get("desc", {}).get(lang), str):
                    raise TableError(f"help example {key} has no {lang} description")
    for k, line in enumerate(table["mcp"]):
        if isinstance(line, str):
            continue
        where = f"mcp line {k + 1}"
        if not (isinstance(line.get("line"), str) or
                (isinstance(line.get("posix"), str) and isinstance(line.get("win32"), str))):
            raise TableError(f"{where} needs a line, or a posix and a win32 line")
        if "keyword" in line:
            covers("mcp", where, line["keyword"])
    for row in commands:
        absent = set(row.get("absentFrom", []))
        for surface in SURFACES:
            if surface in absent and row["keyword"] in shown[surface]:
                raise TableError(f"command {row['keyword']} is shown in {surface} but marked absent from it")
            if surface not in absent and row["keyword"] not in shown[surface]:
                raise TableError(f"command {row['keyword']} is missing from {surface} (add it, or to its absentFrom)")
    return table


# --- native -------------------------------------------------------------------------------------


def cpp_header(note, includes, namespace, body):
    lines = ["#pragma once", f"// {HEADER}"] + ([f"// {note}"] if note else [])
    lines += [f"#include <{i}>" for i in includes]
    return "\n".join(lines + ["", f"namespace {namespace} {{", "", *body, "", f"}}  // namespace {namespace}", ""])


def language_table_h(commands, unknown_text):
    types = [c["type"] for c in commands]
    body = ["namespace cmd {", *(f"struct {t};" for t in types), "}  // namespace cmd", ""]
    body += [
        "// The command kinds in the table's order, so a ScriptCommand's index() is its row.",
        "template <template <class...> class List>",
        "using CommandKinds = List<" + ", ".join(f"cmd::{t}" for t in types) + ">;",
        "",
        "// The kinds by name inside ScriptCommand (ScriptCommand::Wait and so on).",
        "struct CommandKindNames {",
        *(f"  using {t} = cmd::{t};" for t in types),
        "};",
        "",
        f"inline constexpr std::array<const char*, {len(commands)}> kCommandKeywords = {{",
        *(f'    "{c["keyword"]}",' for c in commands),
        "};",
        "",
        "// By row: the command keeps a run's timing schedule (it only waits, synthesises input or",
        "// touches variables); every other command does work of unknown length and starts it afresh.",
        f"inline constexpr std::array<bool, {len(commands)}> kKeepsSchedule = {{",
        *(f'    {"true" if c["schedule"] == "keeps" else "false"},  // {c["keyword"]}' for c in commands),
        "};",
        "",
        "// The parser's answer to a word that is no command (its {} is the word).",
        f"inline constexpr std::string_view kUnknownCommandText = {cpp_string(unknown_text)};",
    ]
    return cpp_header(None, ["array", "string_view"], "velistra::script", body)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def reader_table_h(commands):
    rows = [c for c in commands if "reader" in c]
    readers = list(dict.fromkeys(c["reader"] for c in rows))
    body = [f"std::optional<ScriptCommand> {r}(const std::string&, std::string_view, const LineContext&);"
            for r in readers]
    body += [
        "",
        "// Each keyword read on one line; the block commands are read by the parser itself.",
        f"inline constexpr std::array<std::pair<std::string_view, Reader>, {len(rows)}> kReaderRows{{{{",
        *(f'    {{"{c["keyword"]}", {c["reader"]}}},' for c in rows),
        "}};",
    ]
    return cpp_header("Included by command_readers.h once LineContext and Reader are declared.",
                      ["array", "string_view", "utility"], "velistra::script::detail", body)


def exec_table_h(commands):
    body = []
    for family in FAMILIES:
        body += [f"// {family}.cpp"]
        body += [f"ExecFlow exec(const cmd::{c['type']}&, ExecContext&);" for c in commands if c["family"] == family]
        body += [""]
    return cpp_header("Included by command_exec.h: one executor per command kind, defined in executor/<family>.cpp.",
                      [], "velistra::script::command_exec", body[:-1])


def mcp_document(lines, platform):
    out = []
    for line in lines:
        out.append(line if isinstance(line, str) else line.get("line", line.get(platform)))
    return "\n".join(out)


def scr_reference_document_h(lines):
    docs = {p: mcp_document(lines, p) for p in ("posix", "win32")}
    for platform, text in docs.items():
        if ")ref\"" in text:
            raise TableError(f"the {platform} reference holds the raw string's end )ref\"")
    body = [
        "// The script-language reference for agents, with the lines of the platform it is built for.",
        "#ifdef _WIN32",
        f'inline constexpr std::string_view kScrReferenceDocument = R"ref({docs["win32"]})ref";',
        "#else",
        f'inline constexpr std::string_view kScrReferenceDocument = R"ref({docs["posix"]})ref";',
        "#endif",
    ]
    return cpp_header(None, ["string_view"], "velistra::mcp", body)


# --- web UI -------------------------------------------------------------------------------------


def ui_json(value):
    return json.dumps(value, ensure_ascii=False, indent=2) + "\n"


def reference_examples_json(reference):
    out = {}
    for lang in ("en", "ja"):
        out[lang] = [{"cmd": r["syntax"][lang], "desc": r["desc"][lang], "example": r["example"][lang]}
                     for r in reference["rows"]]
    out["keyNames"] = reference["keyNames"]
    return ui_json(out)


def keywords_json(commands):
    words = [c["keyword"] for c in commands]
    for c in commands:
        words += [w for w in c.get("block", []) if w not in words]
    return ui_json(words)


def help_examples_json(help_):
    return ui_json([{
        "categoryKey": f"scr.cat.{c['category']}",
        "commands": [{"example": ex["example"], "descKey": f"scr.desc.{ex['key']}"} for ex in c["examples"]],
    } for c in help_])


def ts_string(text):
    # The dictionaries' own quoting: single quotes unless the text holds one.
    if "'" in text and '"' not in text:
        return json.dumps(text, ensure_ascii=False)
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def desc_texts_ts(help_):
    examples = [ex for c in help_ for ex in c["examples"]]
    languages = list(dict.fromkeys(lang for ex in examples for lang in ex["desc"]))
    lines = [
        f"// {HEADER}",
        "// The help dialog's script example texts; each dictionary spreads its language's part.",
        "export const SCR_DESC_TEXTS = {",
    ]
    for lang in languages:
        name = lang if re.match(r"^[a-z]+$", lang) else f"'{lang}'"
        lines.append(f"  {name}: {{")
        lines += [f"    'scr.desc.{ex['key']}': {ts_string(ex['desc'][lang])},"
                  for ex in examples if lang in ex["desc"]]
        lines.append("  },")
    lines += ["};", ""]
    return "\n".join(lines)


def ui_files(table):
    return {
        "src/views/script/reference.examples.json": reference_examples_json(table["reference"]),
        "src/views/script/scrKeywords.json": keywords_json(table["commands"]),
        "src/dialogs/help/scrHelp.examples.json": help_examples_json(table["help"]),
        "src/i18n/scrDescTexts.ts": desc_texts_ts(table["help"]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--out", help="the build folder's generated/ folder")
    parser.add_argument("--ui", required=True, help="the web UI project")
    parser.add_argument("--write-ui", action="store_true", help="write the UI's files")
    parser.add_argument("--check", action="store_true", help="compare the UI's files with the table")
    parser.add_argument("--mcp-golden", help="with --check: the folder of the references' golden copies")
    opts = parser.parse_args()
    try:
        table = load(opts.table)
        header = os.path.join(os.path.dirname(opts.table), "parser", "script_command.h")
        with open(header, encoding="utf-8") as f:
            check_structs(table["commands"], f.read(), "src/script/parser/script_command.h")
        native = {
            "script/language_table.h": language_table_h(table["commands"], table["unknownCommand"]["text"]),
            "script/parser/reader_table.h": reader_table_h(table["commands"]),
            "script/executor/exec_table.h": exec_table_h(table["commands"]),
            "mcp/scr_reference_document.h": scr_reference_document_h(table["mcp"]),
        }
        ui = ui_files(table)
    except (TableError, KeyError, TypeError, ValueError) as e:
        print(f"{opts.table}: {e}", file=sys.stderr)
        return 1
    problems = []
    if opts.check and opts.mcp_golden:
        for platform, name in (("posix", "scr_reference.md"), ("win32", "scr_reference_win32.md")):
            if read_or_none(os.path.join(opts.mcp_golden, name)) != mcp_document(table["mcp"], platform):
                problems.append(f"the {platform} reference of the table differs from its golden copy {name}")
    return finish(out=opts.out, native=native, root=opts.ui, committed=ui, check=opts.check,
                  write_committed=opts.write_ui, shown="ui/", problems=problems,
                  remedy="src/script/generate_language.py --table src/script/language.json --ui ui --write-ui")


if __name__ == "__main__":
    sys.exit(main())
