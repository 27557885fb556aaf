"""The include check on small trees: it passes a tree that keeps its layers
and names each include that breaks one."""

import os
import tempfile
import unittest

from check_layers import Layers

# Three floors, low <- mid <- top, and a test that links mid.
TARGETS = {
    "low": {"dirs": ["src/low/"], "sources": ["src/low/low.cpp"], "links": []},
    "mid": {"dirs": ["src/mid", "src/mid/parts"], "sources": ["src/mid/mid.cpp"], "links": ["low", "fmt::fmt"]},
    "top": {"dirs": [], "sources": ["src/top/top.cpp"], "links": ["mid", "pages"]},
    "pages": {"dirs": [], "sources": ["/build/pages/pages.cpp"], "links": []},
    "mid_test": {"dirs": [], "sources": ["tests/mid/mid_test.cpp"], "links": ["mid"]},
}
FILES = {
    "src/low/low.h": "",
    "src/low/low.cpp": '#include "low/low.h"\n',
    "src/mid/mid.h": '#include "low/low.h"\n#include <vector>\n',
    "src/mid/parts/part.h": '#include "mid/mid.h"\n',
    "src/mid/mid.cpp": '#include "mid/parts/part.h"\n#include "mid.h"\n',
    "src/top/top.cpp": '#include "mid/mid.h"\n#include "low/low.h"\n#include "pages.h"\n',
    "src/build_settings.h.in": "",
    "tests/mid/helper.h": '#include "mid/mid.h"\n',
    "tests/mid/mid_test.cpp": '#include "mid/helper.h"\n#include "low/low.h"\n#include "gtest/gtest.h"\n',
}


def check(files=None, targets=None):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**FILES, **(files or {})}.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        return Layers(root, {"targets": {**TARGETS, **(targets or {})}}).check()


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        self.assertEqual(check(), [])

    def test_each_broken_include_is_named(self):
        cases = [
            ("an include upward",
             {"src/low/low.cpp": '#include "low/low.h"\n\n#include "mid/mid.h"\n'},
             ['src/low/low.cpp:3: includes "mid/mid.h" of mid, which low does not link']),
            ("a header upward, reached through a sub-folder",
             {"src/mid/parts/part.h": '#include "top/top.h"\n', "src/top/top.h": ""},
             ['src/mid/parts/part.h:1: includes "top/top.h" of top, which mid does not link']),
            ("a header beside the file, named without its folder",
             {"src/low/up.cpp": '#include "../mid/mid.h"\n'},
             ['src/low/up.cpp:1: includes "../mid/mid.h" of mid, which low does not link']),
            ("a generated header of a library not linked",
             {"src/mid/mid.cpp": '#include "pages.h"\n'},
             ['src/mid/mid.cpp:1: includes "pages.h" of pages, which mid does not link']),
            ("a file in no library's folders",
             {"src/stray/stray.h": "", "src/low/low.cpp": '#include "stray/stray.h"\n'},
             ['src/low/low.cpp:1: includes "stray/stray.h", which is in no library\'s folders']),
            ("a test that includes above what it links",
             {"tests/mid/mid_test.cpp": '#include "top/top.h"\n', "src/top/top.h": ""},
             ['tests/mid/mid_test.cpp:1: includes "top/top.h" of top, which mid_test does not link']),
            ("a test's helper header that does",
             {"tests/mid/helper.h": '#include "mid/mid.h"\n  #  include "top/top.h"\n', "src/top/top.h": ""},
             ['tests/mid/helper.h:2: includes "top/top.h" of top, which mid_test does not link']),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(check(files), expected)

    def test_the_product_never_names_a_stand_in_of_the_tests(self):
        stand_in = {"tests/mid/recorder.h": '#include "mid/mid.h"\nclass Recorder final : public Mid {};\n'}
        self.assertEqual(check(stand_in), [])
        errors = check({**stand_in, "src/mid/mid.cpp": '#include "mid.h"\nvoid f(Recorder& r);\n',
                        "src/low/low_win32.cpp": "// test_support::eventually\n"})
        self.assertEqual(errors, ["src/low/low_win32.cpp:1: names test_support, which only the tests have",
                                  "src/mid/mid.cpp:2: names Recorder, which only the tests have"])

    def test_a_circle_of_links_fails(self):
        errors = check(targets={"low": {**TARGETS["low"], "links": ["top"]}})
        self.assertEqual(errors, ["the links form a circle: low -> top -> mid -> low"])

    def test_files_of_a_library_left_out_of_the_build_are_not_read(self):
        self.assertEqual(check({"src/other/other.cpp": '#include "top/top.h"\n', "src/top/top.h": ""}), [])

    def test_files_of_the_other_platform_are_not_read(self):
        # A Windows-only source in a Linux library's folder, including what this build has not.
        self.assertEqual(check({"src/mid/mid_win32.cpp": '#include "win32/backend.h"\n#include "top/top.h"\n',
                                "src/win32/backend.h": "", "src/top/top.h": ""}), [])
        # The same include from a file both platforms build is still caught.
        self.assertEqual(check({"src/mid/mid_posix.cpp": '#include "top/top.h"\n', "src/top/top.h": ""}),
                         ['src/mid/mid_posix.cpp:1: includes "top/top.h" of top, which mid does not link'])


if __name__ == "__main__":
    unittest.main()
