#!/usr/bin/env python3
"""The include check: every quoted include follows the declared layers.

    check_layers.py <source root> <layers.json>

The table (written by cmake/layers.cmake at configure time) lists every target
of the build: its folders, its sources and the targets of ours it links. A
library is a target with folders or sources in src/; a file of src/ belongs to
the libraries whose folders hold it. A file may include the files of its own
library and of the libraries it links, directly or through them, and never a
file that no library of the build holds. A program or
test outside src/ may include the src/ headers of what it links; the headers
of tests/ it includes are held to the same, for that program. The links
themselves must form no circle. No file of src/ names the tests' own stand-ins
(a class a header of tests/ derives from one of ours) or their test_support
helpers. Exits 1 and lists every breach.
"""

import json
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
CODE = (".h", ".hpp", ".cpp", ".cc", ".inc")
# The suffix of the sources that only the other platform's build compiles
# (the check runs in the Linux build).
OTHER_PLATFORM = "_win32"
# A stand-in of the tests: a class declared in a header of tests/ on a base of ours.
STAND_IN = re.compile(r"^class (\w+)(?: final)? : public", re.M)


def norm(path):
    return os.path.normpath(path).replace(os.sep, "/")


class Layers:
    def __init__(self, root, table):
        self.root = root
        self.targets = table["targets"]
        self.links = {name: [l for l in t["links"] if l in self.targets] for name, t in self.targets.items()}
        # A folder of src/ -> the libraries that own it.
        self.owners = {}
        for name, t in self.targets.items():
            dirs = t["dirs"] or sorted({os.path.dirname(s) for s in t["sources"]})
            for d in dirs:
                d = norm(d)
                if d == "src" or d.startswith("src/"):
                    self.owners.setdefault(d, set()).add(name)
        self._reach = {}

    def reach(self, name):
        """name and every target it links, directly or not."""
        if name not in self._reach:
            seen, todo = {name}, [name]
            while todo:
                for dep in self.links.get(todo.pop(), []):
                    if dep not in seen:
                        seen.add(dep)
                        todo.append(dep)
            self._reach[name] = seen
        return self._reach[name]

    def circle(self):
        """One circle of links as a list of names, or None."""
        state = {}

        def visit(name, path):
            state[name] = 1
            path.append(name)
            for dep in self.links[name]:
                if state.get(dep) == 1:
                    return path[path.index(dep):] + [dep]
                if dep not in state:
                    found = visit(dep, path)
                    if found:
                        return found
            path.pop()
            state[name] = 2
            return None

        for name in sorted(self.targets):
            if name not in state:
                found = visit(name, [])
                if found:
                    return found
        return None

    def owner_of(self, rel):
        return self.owners.get(os.path.dirname(rel), set())

    def read(self, rel):
        with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            yield text.count("\n", 0, m.start()) + 1, m.group(1)

    def resolve(self, including, name, search):
        """The file a quoted include names, relative to the root: beside the
        including file, then in each search folder (as the compiler looks)."""
        for base in [os.path.dirname(including)] + search:
            rel = norm(os.path.join(base, name))
            if os.path.isfile(os.path.join(self.root, rel)):
                return rel
            # A header configured from a template at build time.
            if base == "src" and os.path.isfile(os.path.join(self.root, rel + ".in")):
                return rel
        return None

    def target_of(self, including, name, search):
        """(path or None, owning targets) of an include; a header that a
        target generates as <target>.h counts as that target's."""
        rel = self.resolve(including, name, search)
        if rel is not None:
            return rel, (self.owner_of(rel) if rel.startswith("src/") else set())
        stem = os.path.basename(name)
        if stem.endswith(".h") and stem[:-2] in self.targets:
            return None, {stem[:-2]}
        return None, set()

    def check(self):
        errors = []
        found = self.circle()
        if found:
            errors.append("the links form a circle: " + " -> ".join(found))
        # Every file of src/ belongs to a library, and includes only below it.
        for folder, _, files in sorted(os.walk(os.path.join(self.root, "src"))):
            for f in sorted(files):
                if not f.endswith(CODE) or os.path.splitext(f)[0].endswith(OTHER_PLATFORM):
                    continue  # a file of the other platform is built only there
                rel = norm(os.path.relpath(os.path.join(folder, f), self.root))
                mine = self.owner_of(rel)
                if not mine:
                    continue  # of a library this build leaves out; none of its files may be included
                allowed = set().union(*(self.reach(m) for m in mine))
                for line, name in self.read(rel):
                    path, theirs = self.target_of(rel, name, ["src"])
                    if path is not None and not theirs:
                        errors.append(f"{rel}:{line}: includes \"{name}\", which is in no library's folders")
                    elif theirs and not theirs & allowed:
                        errors.append(f"{rel}:{line}: includes \"{name}\" of {', '.join(sorted(theirs))}, "
                                      f"which {', '.join(sorted(mine))} does not link")
        errors += self.test_names_in_src()
        # Programs and tests outside src/: what they link.
        for name, t in sorted(self.targets.items()):
            if self.owners_of_target(name):
                continue
            allowed = self.reach(name)
            todo = [s for s in t["sources"]
                    if not os.path.isabs(s) and s.endswith(CODE) and os.path.isfile(os.path.join(self.root, s))]
            seen = set(todo)
            while todo:
                rel = todo.pop()
                for line, inc in self.read(rel):
                    path, theirs = self.target_of(rel, inc, ["src", "tests"])
                    if path is not None and not path.startswith("src/"):
                        if path not in seen and path.endswith(CODE):
                            seen.add(path)
                            todo.append(path)
                        continue
                    if path is not None and not theirs:
                        errors.append(f"{rel}:{line}: includes \"{inc}\", which is in no library's folders")
                    elif theirs and not theirs & allowed:
                        errors.append(f"{rel}:{line}: includes \"{inc}\" of {', '.join(sorted(theirs))}, "
                                      f"which {name} does not link")
        return sorted(set(errors), key=errors.index)

    def test_names_in_src(self):
        """Each line of src/ (either platform's files) that names a stand-in of the tests."""
        names = {"test_support"}
        for folder, _, files in os.walk(os.path.join(self.root, "tests")):
            for f in files:
                if f.endswith((".h", ".hpp")):
                    with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as h:
                        names.update(STAND_IN.findall(h.read()))
        word = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names))) + r")\b")
        errors = []
        for folder, _, files in sorted(os.walk(os.path.join(self.root, "src"))):
            for f in sorted(files):
                if not f.endswith(CODE):
                    continue
                rel = norm(os.path.relpath(os.path.join(folder, f), self.root))
                with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as src:
                    for line, text in enumerate(src, 1):
                        m = word.search(text)
                        if m:
                            errors.append(f"{rel}:{line}: names {m.group(1)}, which only the tests have")
        return errors

    def owners_of_target(self, name):
        return any(name in o for o in self.owners.values())


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        table = json.load(f)
    errors = Layers(argv[1], table).check()
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} include(s) break the layers", file=sys.stderr)
        return 1
    print(f"{len(table['targets'])} targets: every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
