"""What the table generators share: one rule for the files they make.

Native code goes into the build folder; what the UI (or a golden copy) is made from is committed,
rewritten on request and checked by a test. Either way a file is written only when its text
changes, so an unchanged header keeps its time and nothing that includes it is compiled again.
"""
import os
import pathlib
import sys


def read_or_none(path):
    path = pathlib.Path(path)
    return path.read_bytes().decode("utf-8") if path.exists() else None


def write(path, text):
    """Writes `text` to `path` unless the file already holds it."""
    path = pathlib.Path(path)
    data = text.encode("utf-8")
    if path.exists() and path.read_bytes() == data:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def write_all(root, files):
    """Each {relative path: text} under `root`, written only where it changed."""
    for rel, text in files.items():
        write(os.path.join(root, rel), text)


def stale(root, files):
    """The relative paths under `root` whose file is missing or holds other text."""
    return [rel for rel, text in files.items() if read_or_none(os.path.join(root, rel)) != text]


def finish(*, out, native, root, committed, check, write_committed, remedy):
    """A generator's last step, its exit status: with `check`, each stale committed file is named
    and nothing is written; then the native files go under `out` (when given) and, with
    `write_committed`, the committed ones under `root`."""
    if check:
        found = stale(root, committed)
        for rel in found:
            print(f"{rel} differs from the table: run {remedy}", file=sys.stderr)
        if found:
            return 1
    if out:
        write_all(out, native)
    if write_committed:
        write_all(root, committed)
    return 0
