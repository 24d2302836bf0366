#!/usr/bin/env python3
"""scripts/check-warning-codes on the tree and on a sender with calls planted in it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

if len(sys.argv) > 1 and os.path.isdir(sys.argv[1]):
    ROOT = os.path.abspath(sys.argv.pop(1))
else:
    ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-warning-codes")
NOTE = ": name the code (sender/ui/warning_box.h)"

# (file to plant, its second line, what the check prints; "" = passes)
CASES = [
    ("sender/planted.cpp", "  ui::warn_and_exit(22);", "sender/planted.cpp:2: warn_and_exit(22)" + NOTE),
    ("sender/ui/planted.cpp", "  warn_and_exit( 36, line);", "sender/ui/planted.cpp:2: warn_and_exit(36)" + NOTE),
    ("sender/planted.h", "  if (!f) fail_on(21, name, errno);", "sender/planted.h:2: fail_on(21)" + NOTE),
    ("sender/planted.cpp", "  return noted(2, original, errno);", "sender/planted.cpp:2: noted(2)" + NOTE),
    ("sender/planted.cpp", "  if (!probe) fail(34);", "sender/planted.cpp:2: fail(34)" + NOTE),
    ("sender/planted.cpp", "  platform::terminate(23, line.c_str());", "sender/planted.cpp:2: terminate(23)" + NOTE),
    ("sender/planted.cpp", "  ui::warn_and_exit(ui::kErrWriteConfig);", ""),
    ("sender/planted.cpp", "  platform::terminate(0);", ""),
    ("sender/planted.cpp", "  platform::terminate(1, \"no terminal\");", ""),
    ("sender/planted.cpp", "  x = 1;  // fail(24) in a comment", ""),
    ("sender/planted.txt", "  fail(24);", ""),  # not a source file
    ("codec/planted.cpp", "  fail(24);", ""),  # not the sender
]


def run_check(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


class CheckWarningCodes(unittest.TestCase):
    def test_the_tree_as_it_stands_passes(self):
        self.assertEqual(run_check(ROOT), (0, "", ""))

    def test_planted_calls(self):
        tmp = tempfile.mkdtemp(prefix="codes.")
        try:
            shutil.copytree(os.path.join(ROOT, "sender"), os.path.join(tmp, "sender"))
            for where, line, fault in CASES:
                with self.subTest(where=where, line=line):
                    path = os.path.join(tmp, where)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as f:
                        f.write("// planted\n" + line + "\n")
                    try:
                        got = run_check(tmp)
                    finally:
                        os.remove(path)
                    self.assertEqual(got, (1, fault + "\n", "") if fault else (0, "", ""))
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
