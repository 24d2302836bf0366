#!/usr/bin/env python3
"""quorb end to end in a real terminal: tmux, 80 x 25, the screen read back
with capture-pane.

A fresh station without QUORB.CFG: the configuration menu comes first; the
call and the terminal program's directory are entered, the menu is left,
and PROG.ZIP is sent through every dialog as a TSTHWIN bulletin with a
label. TSTHWIN.IN, QUORB.LOG and QUORB.CFG are then compared with the
golden files of golden/quorb_tmux/. The second run is the same start with
the directory (40 characters) pasted in one burst, as a terminal pastes.

Usage: quorb_tmux_test.py PATH/TO/quorb
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

QUORB = os.path.abspath(sys.argv[1])
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "quorb_tmux")
UPDATE = os.environ.get("QUORB_GOLDEN_UPDATE") == "1"
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_session import Checks, TmuxSession, skip_without_tmux  # noqa: E402

CHECKS = Checks()
check = CHECKS.check

skip_without_tmux()


def golden(name, data):
    path = os.path.join(GOLDEN, name)
    if UPDATE:
        os.makedirs(GOLDEN, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    with open(path, "rb") as f:
        return f.read()


# The file sent: 9000 bytes that need three parts at the default split,
# dated so that its 7PLUS footer never changes.
PROG = bytes((i * 37 + i // 251) & 0xFF for i in range(9000))
PROG_TIME = 946720800  # 1 January 2000 10:00 UTC


# A server of our own, so that nobody's tmux settings play a part; its
# socket goes with the temporary directory.
SOCKET_DIR = tempfile.mkdtemp(prefix="quorb_tmux_socket.")
SOCKET = os.path.join(SOCKET_DIR, "tmux")


class Station:
    def __init__(self, terminal_dir, with_c=False):
        self.root = tempfile.mkdtemp(prefix="quorb_tmux.")
        self.home = os.path.join(self.root, "home")
        self.drive = os.path.join(self.root, "d")
        os.makedirs(self.home)
        os.makedirs(os.path.join(self.drive, terminal_dir))
        os.makedirs(os.path.join(self.drive, "files"))
        self.drive_c = os.path.join(self.root, "c") if with_c else None
        if with_c:
            os.makedirs(self.drive_c)
        prog = os.path.join(self.drive, "files", "prog.zip")
        with open(prog, "wb") as f:
            f.write(PROG)
        os.utime(prog, (PROG_TIME, PROG_TIME))
        self.terminal_dir = os.path.join(self.drive, terminal_dir)
        self.term = TmuxSession("quorb_tmux_%d" % os.getpid(), os.path.join(self.root, "rc"), CHECKS, SOCKET)
        # The session's own calls, as the steps below use them.
        for name in ("screen", "wait_for", "settled", "cursor_at", "keys", "type", "paste", "exit_code"):
            setattr(self, name, getattr(self.term, name))

    def start(self):
        env = {
            "QUORB_HOME": self.home,
            "DOS_DRIVES": ("C=" + self.drive_c + ";" if self.drive_c else "") + "D=" + self.drive,
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "QUORB_SOUND": "off",
        }
        self.term.start(self.root, env, [QUORB])

    def stop(self):
        self.term.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def read(self, *parts):
        try:
            with open(os.path.join(*parts), "rb") as f:
                return f.read()
        except OSError:
            return b""


# The label file is made during the send, so the stop line of the label part
# carries the time of the run (and line checks over it). Compared apart.
LABEL_STOP = re.compile(rb"( stop_7\+\. \(_ROG\.7PL\) \[)([0-9A-F]+)(\][^\r\n]*)")


def label_time(data):
    m = LABEL_STOP.search(data)
    return int(m.group(2), 16) if m else None


def without_label_time(data):
    return LABEL_STOP.sub(rb"\1run time]", data)


def dos_stamp_seconds(stamp):
    """Seconds since the epoch of a DOS timestamp read as UTC."""
    import calendar
    date, tod = stamp >> 16, stamp & 0xFFFF
    return calendar.timegm((1980 + (date >> 9), (date >> 5) & 15, date & 31,
                            tod >> 11, (tod >> 5) & 63, (tod & 31) * 2, 0, 0, 0))


def field_line(screen, label):
    for line in screen.splitlines():
        if label in line:
            return line
    return ""


def enter_call(s):
    """First start: the configuration menu comes up; the call is typed on
    its first line. False when the menu never came."""
    if not s.wait_for("[ Configuration menu ]"):
        return False
    s.keys("F10")
    s.cursor_at(25, 7)
    s.type("dl1abc")
    s.keys("Enter")
    return True


def open_finder(s):
    """Send a File from the main menu: the finder, its cursor in the mask."""
    if not s.wait_for("= Send File"):
        return False
    s.keys("Enter")
    return s.wait_for("[ Find  File ]") and s.cursor_at(24, 10)


def run(name, terminal_dir, dos_dir, enter_directory):
    s = Station(terminal_dir)
    try:
        s.start()
        # First start: no configuration, so the configuration menu.
        if not enter_call(s):
            return
        check(not os.path.exists(os.path.join(s.home, "QUORB.CFG")), f"{name}: no QUORB.CFG before the menu is left")
        s.keys("Down", "F10")
        s.cursor_at(25, 8)
        enter_directory(s, dos_dir.lower())
        s.keys("Enter")
        shown = field_line(s.settled(), "Program directory")
        check(dos_dir + "\\" in shown, f"{name}: the whole directory arrived: {shown!r}")
        check("[ WARNING ]" not in s.screen(), f"{name}: the directory exists, no warning")
        s.keys("Escape")
        if not s.wait_for("= Send File"):
            return
        menu = s.settled()
        check(menu == golden("main_menu.txt", menu.encode()).decode(), f"{name}: the main menu as the golden capture")
        # Send a File: the finder takes the path typed as its mask.
        if not open_finder(s):
            return
        s.type("d:\\files\\prog.zip")
        s.keys("Enter")
        # Bulletin, the first bulletin destination, a route, the label.
        if not s.wait_for("Msg Type"):
            return
        s.keys("Enter")
        if not s.wait_for("SPLIT"):
            return
        s.keys("Enter")
        if not s.wait_for("[Dest ]"):
            return
        s.keys("Enter")
        if not s.wait_for("[ @ Route ]") or not s.cursor_at(31, 7):
            return
        s.type("eu")
        s.keys("Enter")
        if not s.wait_for("[ Set: Label") or not s.cursor_at(22, 12):
            return
        s.type("Demo program")
        for _ in range(8):
            if "[ Report ]" in s.screen():
                break
            s.keys("Enter")
        if not s.wait_for("[ Report ]"):
            return
        report = s.settled()
        check("PROG.ZIP Split on 3 part" in report, f"{name}: the report gives the split")
        check("Label    : Demo program" in report, f"{name}: the report gives the label")
        check("Route    : EU" in report, f"{name}: the report gives the route")
        s.keys("Enter")  # Send 7+
        rc = s.exit_code()
        check(rc == 0, f"{name}: quorb ends with 0 after the send, got {rc}")
        tsthwin = s.read(s.terminal_dir, "TSTHWIN.IN")
        want = golden("TSTHWIN.IN", tsthwin)
        check(without_label_time(tsthwin) == without_label_time(want), f"{name}: TSTHWIN.IN as the golden file")
        stamp = label_time(tsthwin)
        # The label file was made within the last ten minutes (TZ=UTC).
        check(stamp is not None and abs(time.time() - dos_stamp_seconds(stamp)) < 600,
              f"{name}: the label part is dated at the run, got {stamp!r}")
        log = s.read(s.home, "QUORB.LOG")
        check(log == golden("QUORB.LOG", log), f"{name}: QUORB.LOG as the golden file")
        cfg = s.read(s.home, "QUORB.CFG")
        check(cfg == golden(f"QUORB_{name}.CFG", cfg), f"{name}: QUORB.CFG as the golden file")
        check(sorted(os.listdir(s.home)) == ["QUORB.CFG", "QUORB.LOG"], f"{name}: nothing else left in the home: {os.listdir(s.home)}")
    finally:
        s.stop()


def run_type_default_directory_missing():
    """The documented first set-up: the call typed, then the program type
    TPK chosen, whose default directory C:\\TPK\\ does not exist. The menu
    warns as for a typed directory; left as it is, the send ends with the
    box that names the import file and the reason."""
    name = "tpk_missing"
    s = Station("tsthwin", with_c=True)
    try:
        s.start()
        if not enter_call(s):
            return
        s.keys("Down", "Down", "Down", "Down", "F10")
        if not s.wait_for("TSTHWIN, TPK"):
            return
        s.keys("Down", "Enter")
        check(s.wait_for("The specified directory do not exist."), f"{name}: the type's directory is checked")
        s.type("x")  # not C: the directory stays missing
        check(s.wait_for("C:\\TPK\\"), f"{name}: the type's directory is shown")
        s.keys("Escape")
        if not open_finder(s):
            return
        s.type("d:\\files\\prog.zip")
        s.keys("Enter")
        for _ in range(12):
            if "[ Report ]" in s.settled():
                break
            s.keys("Enter")
        if not s.wait_for("[ Report ]"):
            return
        s.keys("Enter")  # Send 7+
        if not s.wait_for("[ W A R N I N G ]"):
            return
        box = s.settled()
        check("23 Error writing FILE.IN" in box, f"{name}: the code's text stays")
        check(".../TPK/MAIL.IN: No such file or directory" in box,
              f"{name}: the box names the import file and the reason:\n{box}")
        s.keys("Enter")
        rc = s.exit_code()
        check(rc == 23, f"{name}: quorb ends with 23, got {rc}")
        check(not os.path.exists(os.path.join(s.drive_c, "TPK")), f"{name}: nothing was created")
    finally:
        s.stop()


def run_selector_outside_the_map():
    """quorb started in a directory under no drive (the station's root, with
    only D: mapped): the selector opens at D:'s root and lists D: alone."""
    name = "outside"
    s = Station("tsthwin")
    try:
        s.start()
        if not enter_call(s):
            return
        s.keys("Down", "F10")
        s.cursor_at(25, 8)
        s.type("d:\\tsthwin")
        s.keys("Enter", "Escape")
        if not open_finder(s):
            return
        s.keys("Enter")  # "*." searches nothing: the selector
        if not s.wait_for("[D:\\]"):
            return
        listing = s.settled()
        check("[D:]" in listing and "[C:]" not in listing, f"{name}: only the mapped drive:\n{listing}")
        check("FILES" in listing and "TSTHWIN" in listing, f"{name}: D:'s root is listed:\n{listing}")
        s.keys("Escape")
        rc = s.exit_code()
        check(rc == 0, f"{name}: Esc in the selector ends with 0, got {rc}")
    finally:
        s.stop()


run("typed", "tsthwin", "D:\\TSTHWIN", lambda s, text: s.type(text))
# 40 characters in one burst.
long_dir = "D:\\HAM\\STATIONS\\DL1ABC\\PROGRAMS\\TSTHWIN1"
assert len(long_dir) == 40
run("pasted", "ham/stations/dl1abc/programs/tsthwin1", long_dir, lambda s, text: s.paste(text))
run_type_default_directory_missing()
run_selector_outside_the_map()

subprocess.run(["tmux", "-S", SOCKET, "kill-server"], stderr=subprocess.DEVNULL)
shutil.rmtree(SOCKET_DIR, ignore_errors=True)
print(f"{len(CHECKS.failures)} failed")
sys.exit(1 if CHECKS.failures else 0)
