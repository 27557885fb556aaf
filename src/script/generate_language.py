#!/usr/bin/env python3
"""Writes what the build derives from language.json.

Into the build folder (--out, its generated/ folder):
  script/language_table.h         the command kinds, their names and keywords
  script/command_structs.h        each kind's struct, from its row's fields
  script/parser/reader_table.h    the readers' declarations and the keyword dispatch
  script/parser/table_readers.cpp the readers of the rows that say how their words are read
  script/executor/exec_table.h    the executors' declarations
  mcp/scr_reference_document.h    the agents' reference text of each platform
Into the source tree with --write (committed, so the UI builds and reviews as plain files and the
goldens read as agents are answered; the build never writes into the source tree):
  ui/src/views/script/reference.examples.json  the script view's reference rows
  ui/src/views/script/scrKeywords.json         the editor's keywords
  ui/src/dialogs/help/scrHelp.examples.json    the help dialog's examples and their keys
  ui/src/i18n/scrDescTexts.ts                  the scr.desc.* texts of each dictionary
  tests/mcp/golden/scr_reference*.md           the agents' reference of each platform
With --check it writes nothing and fails naming each of them that differs from the table.
"""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from generated_files import finish  # noqa: E402

KEYWORD = re.compile(r"^[A-Z][A-Z0-9_]*$")
TYPE = re.compile(r"^[A-Z][A-Za-z0-9]*$")
READER = re.compile(r"^read_[a-z0-9_]+$")
SNAKE = re.compile(r"^[a-z][a-z0-9_]*$")  # field names and help keys
# A field's type: its C++ type, its default, and the lexer's reader of one word or line of it
# ("" for the text as it stands, None where only a hand-written reader knows the syntax).
FIELD_TYPES = {
    "text": ("std::string", None, ""),
    "text?": ("std::optional<std::string>", None, ""),
    "real": ("double", "0", "read_real"),
    "u8": ("std::uint8_t", "0", "read_u8"),
    "u32": ("std::uint32_t", "0", "read_u32"),
    "u64": ("std::uint64_t", "0", "read_u64"),
    "i32": ("std::int32_t", "0", "read_i32"),
    "i64": ("std::int64_t", "0", "read_i64"),
    "bool": ("bool", "false", None),
    "key": ("HookKey", "HookKey::Unknown", None),
    "button": ("MouseButton", "MouseButton::Left", None),
    "op": ("CompareOp", "CompareOp::Eq", None),
    "commands": ("CommandList", None, None),
    "region?": ("std::optional<OcrRegion>", None, None),
}
# How a generated reader reads: the whole rest of the line into its one field, or one word into
# each field in turn (words beyond the last field are ignored).
READS = ("line", "words")
FAMILIES = ("flow", "input", "screen", "text")
SCHEDULES = ("keeps", "resets")
SURFACES = ("reference", "help", "mcp")
UI_LANGUAGES = ("ja", "en")
HEADER = "Generated from src/script/language.json by generate_language.py; do not edit."
COMMAND = "python3 src/script/generate_language.py --table src/script/language.json --root . --write"


class TableError(Exception):
    pass


def check_commands(rows):
    seen_keywords, seen_types = set(), set()
    hand_readers = {row["reader"] for row in rows if isinstance(row.get("reader"), str)}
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
        check_fields(row)
        if sum(k in row for k in ("reader", "read", "block")) != 1:
            raise TableError(f"command {keyword} has no reader: say how its words are read (read), or name "
                             "its read_* function (reader) or its block words (block)")
        if "reader" in row and not READER.match(row["reader"]):
            raise TableError(f"command {keyword}: reader `{row['reader']}` is not a read_* name")
        if "read" in row:
            check_read(row)
            if f"read_{keyword.lower()}" in hand_readers:
                raise TableError(f"command {keyword}: its generated reader read_{keyword.lower()} is the name "
                                 "of a hand-written one")
        elif "usage" in row or "invalid" in row:
            raise TableError(f"command {keyword}: usage and invalid are the texts of a generated reader (read)")
        for surface in row.get("absentFrom", []):
            if surface not in SURFACES:
                raise TableError(f"command {keyword}: absentFrom names `{surface}`, not one of {', '.join(SURFACES)}")


def check_fields(row):
    keyword = row["keyword"]
    fields = row.get("fields")
    if not isinstance(fields, list):
        raise TableError(f"command {keyword} has no fields: list them as [name, type] or [name, type, "
                         "default] ([] for none)")
    names = set()
    for field in fields:
        if not (isinstance(field, list) and len(field) in (2, 3) and isinstance(field[0], str)
                and SNAKE.match(field[0]) and field[0] not in names):
            raise TableError(f"command {keyword}: field {field} is not a new [name, type] or [name, type, "
                             "default] (names in snake case)")
        names.add(field[0])
        if field[1] not in FIELD_TYPES:
            raise TableError(f"command {keyword}: field {field[0]} has type `{field[1]}`, not one of "
                             f"{', '.join(FIELD_TYPES)}")
        if len(field) == 3 and not (FIELD_TYPES[field[1]][1] == "0" and isinstance(field[2], int)
                                    and not isinstance(field[2], bool) and field[2] >= 0):
            raise TableError(f"command {keyword}: field {field[0]}: only a number field has a default, "
                             "a whole number not below 0")


def one_placeholder(text):
    return isinstance(text, str) and text.count("{}") == 1 and text.count("{") == text.count("}") == 1


def check_read(row):
    """A generated reader: which words go into which field, and the texts of its errors."""
    keyword, fields, read = row["keyword"], row["fields"], row["read"]
    if read not in READS:
        raise TableError(f"command {keyword}: read must be one of {', '.join(READS)}")
    if read == "line" and len(fields) != 1:
        raise TableError(f"command {keyword}: read line puts the rest of the line into one field")
    usage, invalid = row.get("usage"), row.get("invalid", {})
    if usage is not None and (not isinstance(usage, str) or "{" in usage or "}" in usage):
        raise TableError(f"command {keyword}: usage must be a text without braces")
    optional = False
    for name, type_, *_ in fields:
        reader = FIELD_TYPES[type_][2]
        if reader is None:
            raise TableError(f"command {keyword}: a generated reader cannot read field {name} ({type_}); "
                             "name a reader of your own")
        if reader and not one_placeholder(invalid.get(name)):
            raise TableError(f"command {keyword}: field {name} needs its invalid text, with one {{}} for the word")
        if type_.endswith("?"):
            optional = True
        elif optional:
            raise TableError(f"command {keyword}: field {name} follows an optional field; optional fields come last")
    if set(invalid) - {f[0] for f in fields if FIELD_TYPES[f[1]][2]}:
        raise TableError(f"command {keyword}: invalid names a field that is no number field")
    required = [f for f in fields if not f[1].endswith("?")]
    if read == "words" and required and usage is None:
        raise TableError(f"command {keyword}: its usage text is needed for fewer words than its fields")
    if read == "line" and FIELD_TYPES[fields[0][1]][2] and usage is not None:
        raise TableError(f"command {keyword}: a number read from the line has an invalid text, not a usage")


def check_unknown_command(unknown, known):
    """The frozen text names only commands of the table; new commands do not join it."""
    text = unknown.get("text") if isinstance(unknown, dict) else None
    if not isinstance(text, str) or text.count("{}") != 1:
        raise TableError("unknownCommand needs a text with one {} for the keyword")
    for word in text.split(" — ", 1)[-1].split("/"):
        if word != ".." and word not in known:
            raise TableError(f"unknownCommand: `{word}` is not a command of the table")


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
        if not SNAKE.match(category.get("category", "")):
            raise TableError(f"help category `{category.get('category')}` is not a key")
        for ex in category["examples"]:
            key = ex.get("key", "")
            if not SNAKE.match(key) or key in help_keys:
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


def reader_name(row):
    """The row's hand-written reader, or the one generated for it."""
    return row.get("reader") or f"read_{row['keyword'].lower()}"


def reader_table_h(commands):
    rows = [c for c in commands if "block" not in c]
    readers = list(dict.fromkeys(reader_name(c) for c in rows))
    body = [f"std::optional<ScriptCommand> {r}(const std::string&, std::string_view, const LineContext&);"
            for r in readers]
    body += [
        "",
        "// Each keyword read on one line; the block commands are read by the parser itself.",
        f"inline constexpr std::array<std::pair<std::string_view, Reader>, {len(rows)}> kReaderRows{{{{",
        *(f'    {{"{c["keyword"]}", {reader_name(c)}}},' for c in rows),
        "}};",
    ]
    return cpp_header("Included by command_readers.h once LineContext and Reader are declared.",
                      ["array", "string_view", "utility"], "velistra::script::detail", body)


def command_structs_h(commands):
    body = []
    for c in commands:
        if "note" in c:
            body.append(f"// {c['note']}")
        body.append(f"struct {c['type']} {{")
        for name, type_, *default in c["fields"]:
            cpp, zero, _ = FIELD_TYPES[type_]
            value = default[0] if default else zero
            body.append(f"  {cpp} {name}" + (f" = {value};" if value is not None else ";"))
        body += [f"  friend bool operator==(const {c['type']}&, const {c['type']}&) = default;", "};"]
    return cpp_header("Included by script_command.h once the types of the fields are declared.", [],
                      "velistra::script::cmd", body)


def table_reader(c):
    """The reader of a row that says how its words are read, with the row's texts."""
    fields, kind = c["fields"], f"ScriptCommand::{c['type']}"
    invalid = c.get("invalid", {})
    uses_rest = bool(fields) or "usage" in c
    uses_ctx = "usage" in c or bool(invalid)
    head = (f"std::optional<ScriptCommand> {reader_name(c)}(const std::string&, std::string_view"
            f"{' rest' if uses_rest else ''}, const LineContext&{' ctx' if uses_ctx else ''}) {{")
    body = []
    if c["read"] == "line":
        name, type_ = fields[0][:2]
        number = FIELD_TYPES[type_][2]
        if number:
            body += [f"  const auto {name} = {number}(rest);",
                     f"  if (!{name}) return ctx.fail(fmt::format({cpp_string(invalid[name])}, rest));",
                     f"  return {kind}{{*{name}}};"]
        else:
            if "usage" in c:
                body.append(f"  if (rest.empty()) return ctx.fail({cpp_string(c['usage'])});")
            body.append(f"  return {kind}{{std::string(rest)}};")
        return [head, *body, "}"]
    required = sum(not f[1].endswith("?") for f in fields)
    if fields:
        body.append("  const auto words = tokens(rest);")
    if required:
        body.append(f"  if (words.size() < {required}) return ctx.fail({cpp_string(c['usage'])});")
    body.append(f"  {kind} c;")
    for k, (name, type_, *_) in enumerate(fields):
        number = FIELD_TYPES[type_][2]
        if type_.endswith("?"):
            body.append(f"  if (words.size() > {k}) c.{name} = std::string(words[{k}]);")
        elif number:
            body += [f"  const auto {name} = {number}(words[{k}]);",
                     f"  if (!{name}) return ctx.fail(fmt::format({cpp_string(invalid[name])}, words[{k}]));",
                     f"  c.{name} = *{name};"]
        else:
            body.append(f"  c.{name} = std::string(words[{k}]);")
    return [head, *body, "  return c;", "}"]


def table_readers_cpp(commands):
    lines = [f"// {HEADER}", "// The readers of the rows that say how their words are read (read: line or words).",
             "#include <fmt/format.h>", "", '#include "script/parser/command_readers.h"',
             '#include "script/parser/lexer.h"', "", "namespace velistra::script::detail {", ""]
    for c in commands:
        if "read" in c:
            lines += [*table_reader(c), ""]
    return "\n".join(lines + ["}  // namespace velistra::script::detail", ""])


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


def committed_files(table):
    return {
        "ui/src/views/script/reference.examples.json": reference_examples_json(table["reference"]),
        "ui/src/views/script/scrKeywords.json": keywords_json(table["commands"]),
        "ui/src/dialogs/help/scrHelp.examples.json": help_examples_json(table["help"]),
        "ui/src/i18n/scrDescTexts.ts": desc_texts_ts(table["help"]),
        "tests/mcp/golden/scr_reference.md": mcp_document(table["mcp"], "posix"),
        "tests/mcp/golden/scr_reference_win32.md": mcp_document(table["mcp"], "win32"),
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
            "script/language_table.h": language_table_h(table["commands"], table["unknownCommand"]["text"]),
            "script/command_structs.h": command_structs_h(table["commands"]),
            "script/parser/reader_table.h": reader_table_h(table["commands"]),
            "script/parser/table_readers.cpp": table_readers_cpp(table["commands"]),
            "script/executor/exec_table.h": exec_table_h(table["commands"]),
            "mcp/scr_reference_document.h": scr_reference_document_h(table["mcp"]),
        }
        committed = committed_files(table)
    except (TableError, KeyError, TypeError, ValueError) as e:
        print(f"{opts.table}: {e}", file=sys.stderr)
        return 1
    return finish(out=opts.out, native=native, root=opts.root, committed=committed, check=opts.check,
                  write_committed=opts.write, remedy=COMMAND)


if __name__ == "__main__":
    sys.exit(main())
