#!/usr/bin/env python3
"""quorb --send against the dialogs: the same file sent once through the
dialogs in a real terminal (tmux, 80 x 25) and once with --send and no
terminal, each on a fresh station configured alike. The files of the
terminal program's directory (the label part's stop line aside, which
carries the time of the run) and QUORB.LOG must be the same; --send leaves
QUORB.CFG as it was and reports each message on standard output.

Cases: a bulletin with a label, a personal message with a label, Priv and
/ACK, a single part, and a bulletin past the hourly budget (its later
messages in queue files).

Usage: quorb_send_tmux_test.py PATH/TO/quorb PATH/TO/QUORB.CFG
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

QUORB = os.path.abspath(sys.argv[1])
CFG = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Checks, TmuxSession, skip_without_tmux  # noqa: E402

CHECKS = Checks()
check = CHECKS.check

skip_without_tmux()

PROG = bytes((i * 37 + i // 251) & 0xFF for i in range(9000))
PROG_TIME = 946720800  # 1 January 2000 10:00 UTC
SOCKET_DIR = tempfile.mkdtemp(prefix="quorb_send_socket.")
SOCKET = os.path.join(SOCKET_DIR, "tmux")
LABEL_STOP = re.compile(rb"( stop_7\+\.[^ ]* \(_ROG\.7PL\) \[)([0-9A-F]+)(\][^\r\n]*)")


class Station:
    """A configured station: QUORB.CFG of call DL1ABC, TstHWin in D:\\TSTHWIN."""

    def __init__(self, budget=None):
        self.root = tempfile.mkdtemp(prefix="quorb_send.")
        self.home = os.path.join(self.root, "home")
        self.drive = os.path.join(self.root, "d")
        self.terminal_dir = os.path.join(self.drive, "tsthwin")
        for d in (self.home, self.terminal_dir, os.path.join(self.drive, "files")):
            os.makedirs(d)
        shutil.copy(CFG, os.path.join(self.home, "QUORB.CFG"))
        if budget:
            # The record's bytes-per-hour field: ten bytes at offset 117.
            with open(os.path.join(self.home, "QUORB.CFG"), "r+b") as f:
                f.seek(117)
                f.write(budget.encode().ljust(10, b"\0"))
        prog = os.path.join(self.drive, "files", "prog.zip")
        with open(prog, "wb") as f:
            f.write(PROG)
        os.utime(prog, (PROG_TIME, PROG_TIME))
        self.env = {
            "QUORB_HOME": self.home,
            "DOS_DRIVES": "D=" + self.drive,
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "QUORB_SOUND": "off",
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }

    def outputs(self):
        """What the send left: every file of the terminal's directory (the
        label part's time taken out) and QUORB.LOG."""
        got = {}
        for name in sorted(os.listdir(self.terminal_dir)):
            with open(os.path.join(self.terminal_dir, name), "rb") as f:
                got[name] = LABEL_STOP.sub(rb"\1run time]", f.read())
        with open(os.path.join(self.home, "QUORB.LOG"), "rb") as f:
            got["QUORB.LOG"] = f.read()
        return got

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def bulletin_dialogs(s):
    s.keys("Enter")  # Send File
    return (s.wait_for("[ Find  File ]") and s.cursor_at(24, 10) and send_type(s, "d:\\files\\prog.zip")
            and bulletin_address(s) and label(s) and report(s))


def send_type(s, path):
    s.type(path)
    s.keys("Enter")
    return True


def bulletin_address(s):
    if not s.wait_for("Msg Type"):
        return False
    s.keys("Enter")
    if not s.wait_for("[Dest ]"):
        return False
    s.keys("Enter")  # the first destination of the list, SPLIT
    s.keys("Enter")
    if not s.wait_for("[ @ Route ]") or not s.cursor_at(31, 7):
        return False
    s.type("eu")
    s.keys("Enter")
    return True


def label(s):
    if not s.wait_for("[ Set: Label") or not s.cursor_at(22, 12):
        return False
    s.type("Demo program")
    for _ in range(8):
        if "[ Report ]" in s.screen():
            break
        s.keys("Enter")
    return True


def report(s, *toggles):
    if not s.wait_for("[ Report ]"):
        return False
    for key, shown in toggles:
        s.type(key)
        if not s.wait_for(shown):
            return False
    s.keys("Enter")  # Send 7+
    return True


def personal_dialogs(s):
    s.keys("Enter")
    if not (s.wait_for("[ Find  File ]") and s.cursor_at(24, 10) and send_type(s, "d:\\files\\prog.zip")):
        return False
    if not s.wait_for("Msg Type"):
        return False
    s.keys("Down", "Enter")
    if not s.wait_for("[ Destination ]") or not s.cursor_at(21, 5):
        return False
    s.type("dl2xyz")
    s.keys("Enter")
    if not s.wait_for("[ @ Home BBS ]") or not s.cursor_at(31, 7):
        return False
    s.type("db0abc")
    s.keys("Enter")
    return label(s) and report(s, ("P", "Enable"), ("A", "Include "))


def part_dialogs(s):
    s.type("P")  # Send a Part
    if not (s.wait_for("[ Find  File ]") and s.cursor_at(24, 10) and send_type(s, "d:\\files\\prog.zip")):
        return False
    if not s.wait_for("[ Select a single part ]"):
        return False
    s.keys("Up")  # part 2
    if not s.wait_for("Part  002 of 003"):
        return False
    s.keys("Enter")  # marked
    s.type("S")  # START
    if not (bulletin_address(s) and report(s)):
        return False
    # After a single part quorb goes back to the main menu.
    if not s.wait_for("= Send File") or "[ Report ]" in s.settled():
        return False
    # Esc ends the program; a key that came while the windows were still
    # closing may be taken by them, so it is given until quorb has ended.
    for _ in range(5):
        s.keys("Escape")
        if s.exit_code(5.0) is not None:
            break
    return True


def diff(want, got):
    import difflib
    return "\n".join(difflib.unified_diff(want.decode("latin-1").splitlines(), got.decode("latin-1").splitlines(),
                                          "dialogs", "--send", lineterm="", n=1))


def run(name, dialogs, options, messages, budget=None):
    by_dialogs = Station(budget)
    term = TmuxSession("quorb_send_%d" % os.getpid(), os.path.join(by_dialogs.root, "rc"), CHECKS, SOCKET)
    try:
        term.start(by_dialogs.root, by_dialogs.env, [QUORB])
        if not term.wait_for("= Send File"):
            check(False, f"{name}: the main menu came up")
            return
        if not dialogs(term):
            check(False, f"{name}: the dialogs ran to the send:\n{term.screen()}")
            return
        rc = term.exit_code()
        check(rc == 0, f"{name}: the dialogs end with 0, got {rc}:\n{term.screen()}")
        term.stop()
        want = by_dialogs.outputs()
    finally:
        term.stop()
        by_dialogs.remove()

    by_command = Station(budget)
    try:
        with open(os.path.join(by_command.home, "QUORB.CFG"), "rb") as f:
            cfg = f.read()
        p = subprocess.run([QUORB, "--send", os.path.join(by_command.drive, "files", "prog.zip")] + options,
                           cwd=by_command.root, env=by_command.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        check(p.returncode == 0, f"{name}: --send ends with 0, got {p.returncode}: {p.stderr!r}")
        check(p.stderr == b"", f"{name}: nothing on standard error: {p.stderr!r}")
        got = by_command.outputs()
        # Each message names the file it went into: the import file, or past
        # the budget a queue file, which must be there.
        reported = p.stdout.decode().splitlines()
        targets = [line.split(" ", 1)[1] if " " in line else "" for line in reported[:-1]]
        parts = [line.split(" ", 1)[0] for line in reported[:-1]]
        check(parts == messages, f"{name}: the report of the messages:\n{p.stdout.decode()}")
        check(all(os.path.dirname(t) == by_command.terminal_dir and os.path.basename(t) in got for t in targets),
              f"{name}: every message names a file it is in:\n{p.stdout.decode()}")
        if budget:
            check(any(os.path.basename(t).startswith("TST_MAIL.") for t in targets),
                  f"{name}: past the budget messages go into queue files:\n{p.stdout.decode()}")
        else:
            check(all(os.path.basename(t) == "TSTHWIN.IN" for t in targets),
                  f"{name}: every message goes into TSTHWIN.IN:\n{p.stdout.decode()}")
        check(reported[-1:] == [f"D:\\FILES\\PROG.ZIP sent in {len(messages)} message{'s' if len(messages) > 1 else ''}"],
              f"{name}: the last line names the file and the messages:\n{p.stdout.decode()}")
        check(sorted(got) == sorted(want), f"{name}: the same files: {sorted(got)} against {sorted(want)}")
        for file in want:
            if not check(got.get(file) == want[file], f"{name}: {file} as the dialogs wrote it"):
                print(diff(want[file], got.get(file, b"")))
        with open(os.path.join(by_command.home, "QUORB.CFG"), "rb") as f:
            check(f.read() == cfg, f"{name}: QUORB.CFG unchanged")
        check(sorted(os.listdir(by_command.home)) == ["QUORB.CFG", "QUORB.LOG"],
              f"{name}: nothing else left in the home: {os.listdir(by_command.home)}")
    finally:
        by_command.remove()


run("bulletin", bulletin_dialogs, ["--bulletin", "split@eu", "--label", "Demo program"],
    ["_ROG.7PL", "PROG.P01", "PROG.P02", "PROG.P03"])
run("personal", personal_dialogs, ["--personal", "dl2xyz@db0abc", "--label", "Demo program", "--priv", "--ack"],
    ["_ROG.7PL", "PROG.P01", "PROG.P02", "PROG.P03"])
run("part", part_dialogs, ["--bulletin", "SPLIT@EU", "--parts", "2"], ["PROG.P02"])
run("budget", bulletin_dialogs, ["--bulletin", "split@eu", "--label", "Demo program"],
    ["_ROG.7PL", "PROG.P01", "PROG.P02", "PROG.P03"], budget="4500")

subprocess.run(["tmux", "-S", SOCKET, "kill-server"], stderr=subprocess.DEVNULL)
shutil.rmtree(SOCKET_DIR, ignore_errors=True)
print(f"{len(CHECKS.failures)} failed")
sys.exit(1 if CHECKS.failures else 0)
