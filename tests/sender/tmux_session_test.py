#!/usr/bin/env python3
"""TmuxSession.start under load: eight sessions at a time, each on a server
of its own, started and stopped again and again in a tight loop, as the
tmux tests of a CI run do one after another. Every start must give a
session that runs its command to its end; a start that meets a server
still ending after the previous stop must not fail.

Usage: tmux_session_test.py [ROUNDS_PER_WORKER]
"""
import os
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Checks, TmuxSession, skip_without_tmux  # noqa: E402

skip_without_tmux()

WORKERS = 8
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 150
CHECKS = Checks()
lock = threading.Lock()
failures = []


def worker(n, root):
    d = os.path.join(root, str(n))
    os.makedirs(d)
    s = TmuxSession("loop_%d" % n, os.path.join(d, "rc"), CHECKS, os.path.join(d, "tmux"))
    try:
        for r in range(ROUNDS):
            try:
                s.start(d, {"ROUND": str(r)}, ["/bin/sh", "-c", "exit 7"])
            except Exception as e:  # noqa: BLE001 - every failure is reported
                with lock:
                    failures.append("worker %d round %d: %s" % (n, r, e))
                continue
            rc = s.exit_code(seconds=20)
            if rc != 7:
                with lock:
                    failures.append("worker %d round %d: the command ended with %r" % (n, r, rc))
    finally:
        s.stop()


root = tempfile.mkdtemp(prefix="tmux_loop.")
try:
    threads = [threading.Thread(target=worker, args=(n, root)) for n in range(WORKERS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
finally:
    shutil.rmtree(root, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
print("%d starts, %d failed" % (WORKERS * ROUNDS, len(failures)))
sys.exit(1 if failures else 0)
