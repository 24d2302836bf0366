#!/usr/bin/env python3
"""scripts/check-layers on a copy of the tree, with includes planted in it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# The source tree: the first argument when it names a directory.
if len(sys.argv) > 1 and os.path.isdir(sys.argv[1]):
    ROOT = os.path.abspath(sys.argv.pop(1))
else:
    ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-layers")
FOLDERS = ("platform", "codec", "codec_console", "sender", "autodecoder", "tools", "multicopy", "tests", "bench", "fuzz")

# (file to plant, include line, the one line the check prints; "" = passes)
CASES = [
    ("sender/ui/planted.cpp", '#include "codec/codec.h"',
     "sender/ui/planted.cpp:2: includes codec/codec.h, which sender/ui/ may not use"),
    ("sender/ui/planted.h", "#include <codec/codec.h>",
     "sender/ui/planted.h:2: includes codec/codec.h, which sender/ui/ may not use"),
    ("sender/ui/planted.cpp", '#include "../../codec/codec.h"',
     "sender/ui/planted.cpp:2: includes codec/codec.h, which sender/ui/ may not use"),
    ("multicopy/planted.cpp", '#include "platform/files/dosfs.h"',
     "multicopy/planted.cpp:2: includes platform/files/dosfs.h, which multicopy/ may not use"),
    ("multicopy/planted.cpp", "#include <platform/files/textfile.h>",
     "multicopy/planted.cpp:2: includes platform/files/textfile.h, which multicopy/ may not use"),
    ("multicopy/planted.cpp", '#  include "codec/codec.h"',
     "multicopy/planted.cpp:2: includes codec/codec.h, which multicopy/ may not use"),
    ("autodecoder/planted.cpp", '#include "codec/line_format.h"',
     "autodecoder/planted.cpp:2: includes codec/line_format.h, which autodecoder/ may not use"),
    ("tools/planted.cpp", "#include <codec/codec_internal.h>",
     "tools/planted.cpp:2: includes codec/codec_internal.h, which tools/ may not use"),
    ("tools/planted.cpp", '#include "platform/screen/conio.h"',
     "tools/planted.cpp:2: includes platform/screen/conio.h, which tools/ may not use"),
    ("codec/planted.cpp", '#include "autodecoder/morvi.h"',
     "codec/planted.cpp:2: includes autodecoder/morvi.h, which codec/ may not use"),
    ("codec/planted.cpp", '#include "platform/screen/screen.h"',
     "codec/planted.cpp:2: includes platform/screen/screen.h, which codec/ may not use"),
    ("platform/planted.cpp", '#include "codec/codec.h"',
     "platform/planted.cpp:2: includes codec/codec.h, which platform/ may not use"),
    ("sender/ui/planted.cpp", '#include "sender/planted_job.h"',
     "sender/ui/planted.cpp:2: includes sender/planted_job.h, which sender/ui/ may not use"),
    ("platform/screen/planted.cpp", "#include <curses.h>",
     "platform/screen/planted.cpp:2: includes <curses.h>: only the terminal backend speaks curses"),
    ("multicopy/planted.cpp", "#include <ncursesw/curses.h>",
     "multicopy/planted.cpp:2: includes <ncursesw/curses.h>: only the terminal backend speaks curses"),
    ("codec/planted.cpp", '#include "codec_console/console_sink.h"',
     "codec/planted.cpp:2: includes codec_console/console_sink.h, which codec/ may not use"),
    ("codec_console/planted.cpp", '#include "codec/codec_internal.h"',
     "codec_console/planted.cpp:2: includes codec/codec_internal.h, which codec_console/ may not use"),
    ("codec_console/planted.cpp", '#include "sender/queue.h"',
     "codec_console/planted.cpp:2: includes sender/queue.h, which codec_console/ may not use"),
    ("tools/planted.cpp", '#include "codec/codec_internal.h"',
     "tools/planted.cpp:2: includes codec/codec_internal.h, which tools/ may not use"),
    ("sender/ui/planted.cpp", '#include "codec_console/console_sink.h"',
     "sender/ui/planted.cpp:2: includes codec_console/console_sink.h, which sender/ui/ may not use"),
    # Allowed.
    ("codec_console/planted.cpp", '#include "platform/files/console.h"', ""),
    ("tools/planted.cpp", '#include "codec_console/console_sink.h"', ""),
    ("autodecoder/planted.cpp", '#include "codec_console/console_sink.h"', ""),
    ("tests/codec/planted.cpp", '#include "codec/codec_internal.h"', ""),
    ("bench/planted.cpp", "#include <codec/line_format.h>", ""),
    ("fuzz/planted.cpp", '#include "codec/metafile.h"', ""),
    ("autodecoder/planted.cpp", "#include <codec/codec.h>", ""),
    ("sender/planted.cpp", '#include "codec/codec.h"', ""),
    ("sender/planted.cpp", '#include "sender/ui/keys.h"', ""),
    ("sender/ui/planted.cpp", '#include "platform/screen/conio.h"', ""),
    ("multicopy/planted.cpp", '#include "import_file.h"', ""),
    ("multicopy/planted.cpp", "#include <cstdio>", ""),
    ("multicopy/planted.cpp", '#include "platform/files/held_lock.h"', ""),
    ("multicopy/planted.cpp", '#include "platform/files/sys_handles.h"', ""),
    # the platform's folders follow its targets' link graph
    ("platform/files/planted.cpp", '#include "platform/screen/screen.h"',
     "platform/files/planted.cpp:2: includes platform/screen/screen.h, which platform/files/ may not use"),
    ("platform/files/planted.h", '#include "../terminal/terminal.h"',
     "platform/files/planted.h:2: includes platform/terminal/terminal.h, which platform/files/ may not use"),
    ("platform/screen/planted.cpp", '#include "platform/terminal/terminal_input.h"',
     "platform/screen/planted.cpp:2: includes platform/terminal/terminal_input.h, which platform/screen/ may not use"),
    ("platform/screen/planted.cpp", '#include "platform/files/dosfs.h"', ""),
    ("platform/terminal/planted.cpp", '#include "platform/screen/pc.h"', ""),
    ("platform/terminal/planted.cpp", '#include "platform/files/sys.h"', ""),
    ("codec/planted.cpp", '#include "platform/files/dosfs_internal.h"',
     "codec/planted.cpp:2: includes platform/files/dosfs_internal.h, which codec/ may not use"),
    ("codec/planted.txt", '#include "autodecoder/morvi.h"', ""),  # not a source file
]


def run_check(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


class CheckLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="layers.")
        cls.tree = os.path.join(cls.tmp, "tree")
        os.mkdir(cls.tree)
        for folder in FOLDERS:
            if os.path.isdir(os.path.join(ROOT, folder)):
                shutil.copytree(os.path.join(ROOT, folder), os.path.join(cls.tree, folder))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_the_tree_as_it_stands_passes(self):
        self.assertEqual(run_check(ROOT), (0, "", ""))

    def test_planted_includes(self):
        for where, line, fault in CASES:
            with self.subTest(where=where, line=line):
                path = os.path.join(self.tree, where)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("// planted\n" + line + "\n")
                try:
                    got = run_check(self.tree)
                finally:
                    os.remove(path)
                self.assertEqual(got, (1, fault + "\n", "") if fault else (0, "", ""))


if __name__ == "__main__":
    unittest.main()
