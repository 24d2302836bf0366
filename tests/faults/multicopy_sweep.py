#!/usr/bin/env python3
"""multicopy under failing system calls.

multicopy runs as a program of its own, so the calls are failed from
outside, with strace's fault injection. For every call multicopy makes
(openat, read, pread64, write, close, newfstatat, getdents64, lseek,
ftruncate, and link and unlink of the import file's lock) and each of ENOSPC, EIO and EACCES, the Nth
call fails once, and from the Nth on, for N = 1, 2, ... until no call is
left to fail. After every faulted run the import file holds its old bytes
followed by whole messages of the clean run, nothing else; a run that did
not append every message exits non-zero; no other file appears (no lock
left behind).

Usage: multicopy_sweep.py MULTICOPY_EXE GOLDEN_MESSAGE_FILE
Exit 77 (skipped) when strace is missing or cannot trace here.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CALLS = ["openat", "read", "pread64", "write", "close", "newfstatat", "getdents64", "lseek", "ftruncate",
         "link", "unlink"]
ERRORS = ["ENOSPC", "EIO", "EACCES"]
OLD = b"#\r\nSP OLD < ME\r\nold\r\n/EX\r\n"


def run(exe, msg, workdir, inject=None):
    """Runs multicopy in a fresh copy of the station; returns (exit, import bytes, names, injected)."""
    station = os.path.join(workdir, "station")
    shutil.rmtree(station, ignore_errors=True)
    os.mkdir(station)
    shutil.copy(msg, os.path.join(station, "MSG.TXT"))
    with open(os.path.join(station, "TSTHWIN.IN"), "wb") as f:
        f.write(OLD)
    log = os.path.join(workdir, "strace.log")
    cmd = ["strace", "-f", "-qq", "-o", log]
    if inject:
        call, error, when = inject
        cmd += ["-e", "trace=" + call, "-e", "inject=%s:error=%s:when=%s" % (call, error, when)]
    else:
        cmd += ["-e", "trace=none"]
    cmd += [exe, "MSG.TXT"]
    p = subprocess.run(cmd, cwd=station, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    with open(os.path.join(station, "TSTHWIN.IN"), "rb") as f:
        data = f.read()
    names = sorted(os.listdir(station))
    injected = False
    if inject and os.path.exists(log):
        with open(log, "rb") as f:
            injected = b"(INJECTED)" in f.read()
    return p.returncode, data, names, injected


def split_messages(appended):
    """The clean run's messages: each begins with '#' CR LF and ends with '/EX' CR LF."""
    out, rest = [], appended
    while rest:
        end = rest.find(b"/EX\r\n")
        if end < 0 or not rest.startswith(b"#\r\n"):
            raise SystemExit("clean output is not a list of whole messages")
        out.append(rest[:end + 5])
        rest = rest[end + 5:]
    return out


def main():
    exe, msg = sys.argv[1], sys.argv[2]
    if shutil.which("strace") is None:
        print("skipped: strace is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="mc-sweep-") as workdir:
        probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            print("skipped: strace cannot trace processes here")
            return 77
        code, data, names, _ = run(exe, msg, workdir)
        if code != 0 or not data.startswith(OLD):
            print("clean run failed: exit %d" % code)
            return 1
        messages = split_messages(data[len(OLD):])
        if len(messages) < 2:
            print("the clean run must append several messages")
            return 1
        wholes = [OLD + b"".join(messages[:k]) for k in range(len(messages) + 1)]
        clean_names = names

        faulted = 0
        problems = []
        for call in CALLS:
            for error in ERRORS:
                for mode in ("once", "from then on"):
                    n = 1
                    while True:
                        when = "%d" % n if mode == "once" else "%d+" % n
                        code, data, names, injected = run(exe, msg, workdir, (call, error, when))
                        if not injected:
                            break
                        faulted += 1
                        case = "%s %s %s N=%d" % (call, error, mode, n)
                        if data not in wholes:
                            problems.append(case + ": the import file holds a half message or lost its old bytes")
                        elif data != wholes[-1] and code == 0:
                            problems.append(case + ": messages were lost and the exit status is 0")
                        # A lock that cannot be removed stays, and the run says so.
                        locks = [x for x in names if x.upper().startswith("TSTHWIN.LCK")]
                        if call == "unlink" and code != 0:
                            names = [x for x in names if x not in locks]
                        if names != clean_names:
                            problems.append(case + ": files left behind: %s" % names)
                        n += 1
        for p in problems:
            print(p)
        print("%d faulted runs over %d calls x %d errors x 2 modes; %d problems"
              % (faulted, len(CALLS), len(ERRORS), len(problems)))
        if faulted == 0:
            print("no call was ever failed: the injection did not work")
            return 1
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
