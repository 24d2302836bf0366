#!/usr/bin/env python3
"""The terminal backend in a terminal emulator.

term_demo runs on a pseudo-terminal (pexpect) whose output is played into a
VT emulator (pyte). The checks read the emulated screen: glyphs and colours
at their cells, the BIOS codes and click cells the demo reports, and the
terminal as it is left on every way out.

Usage: term_test.py PATH/TO/term_demo
"""
import atexit
import shutil
import os
import signal
import sys
import tempfile
import time

try:
    import pexpect
    import pyte
except ImportError as e:  # pragma: no cover
    print(f"SKIP: the terminal test needs python3-pexpect and python3-pyte ({e})")
    sys.exit(77)

DEMO = os.path.abspath(sys.argv[1])
FAILURES = []
CHECKS = 0


def check(cond, what):
    global CHECKS
    CHECKS += 1
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


class Session:
    def __init__(self, rows=25, cols=80, env=None, wrap_stty=False):
        e = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        e.pop("QUORB_SOUND", None)
        e.update(env or {})
        self.tmp = tempfile.mkdtemp(prefix="term_test.")
        atexit.register(shutil.rmtree, self.tmp, True)
        if wrap_stty:
            # The terminal settings before and after, read by the shell on
            # the same terminal.
            cmd = (f"stty -g > {self.tmp}/before; {DEMO}; echo $? > {self.tmp}/rc; "
                   f"stty -g > {self.tmp}/after; sleep 0.2")
            self.child = pexpect.spawn("/bin/sh", ["-c", cmd], dimensions=(rows, cols), env=e)
        else:
            self.child = pexpect.spawn(DEMO, dimensions=(rows, cols), env=e)
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()

    def pump(self, seconds=0.05):
        end = time.time() + seconds
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=max(0.0, min(0.05, end - time.time())))
                self.raw += data
                self.stream.feed(data)
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                return False
            if time.time() >= end:
                return True

    def wait_for(self, pred, seconds=5.0):
        end = time.time() + seconds
        while time.time() < end:
            if pred():
                return True
            if not self.pump(0.05) and not pred():
                return pred()
        return pred()

    def text(self, row):
        return "".join(self.screen.buffer[row][c].data for c in range(self.screen.columns))

    def cell(self, col, row):
        return self.screen.buffer[row][col]

    def shows(self, s):
        return any(s in self.text(r) for r in range(self.screen.lines))

    def send(self, data):
        self.child.send(data)

    def finish(self, seconds=5.0):
        end = time.time() + seconds
        while time.time() < end and self.pump(0.05):
            pass
        self.child.close()
        return self.child.exitstatus, self.child.signalstatus

    def file(self, name):
        try:
            with open(os.path.join(self.tmp, name)) as f:
                return f.read().strip()
        except OSError:
            return None


def ready(s):
    return s.wait_for(lambda: s.shows("READY"))


def restored(s, what):
    tail = bytes(s.raw[-400:])
    check(b"\x1b[?1000l" in tail and b"\x1b[?1003l" in tail, f"{what}: mouse reporting switched off at the end")
    check(b"\x1b[?1049l" in tail, f"{what}: the alternate screen is left at the end")


# 1. What the screen shows: glyphs at their cells, colours.
s = Session()
check(ready(s), "the demo draws its window")
check(s.cell(0, 0).data == "\u2593", "desktop cell (0,0) is the dark shade U+2593")
c00, c03 = s.cell(0, 0), s.cell(3, 0)
check((c00.fg, c00.bg, c00.bold) == ("cyan", "black", False), f"desktop (0,0) cyan on black, got {c00.fg}/{c00.bg}")
check((c03.fg, c03.bg, c03.bold) == ("white", "black", True), f"desktop (3,0) bright white, got {c03.fg}/{c03.bold}")
for (col, row, glyph) in [(9, 4, "\u2554"), (59, 4, "\u2557"), (9, 14, "\u255a"), (59, 14, "\u255d"),
                          (10, 4, "\u2550"), (9, 8, "\u2551"), (59, 8, "\u2551")]:
    check(s.cell(col, row).data == glyph, f"double frame glyph {glyph!r} at ({col},{row}), got {s.cell(col, row).data!r}")
check(s.text(4)[29:37] == "[ Demo ]", f"centred title, got {s.text(4)[25:40]!r}")
check(s.text(6)[11:18] == "\u2591\u2592\u2593\u2588\u2584\u2580\u00e9", f"block glyphs in a row, got {s.text(6)[11:18]!r}")
frame = s.cell(9, 8)
check((frame.fg, frame.bg, frame.bold) == ("blue", "blue", True), f"raised left edge light blue on blue, got {frame.fg}/{frame.bg}/{frame.bold}")
right = s.cell(59, 8)
check((right.fg, right.bg) == ("black", "blue"), f"shaded right edge black on blue, got {right.fg}/{right.bg}")
shadow = s.cell(60, 8)
check(shadow.data == "\u2593" and (shadow.fg, shadow.bg, shadow.bold) == ("black", "black", True),
      f"shadow keeps the character in dark grey, got {shadow.data!r} {shadow.fg}/{shadow.bold}")
check(s.text(12)[20:27] == " Quit \u2584" and s.text(13)[21:27] == "\u2580" * 6, "flat button with its shadow")

# 2. Keys arrive as BIOS codes (after read_key's folding).
keys = [
    (b"a", "1E41"), (b"Z", "2C5A"), (b"7", "0837"), (b"\r", "1C0D"), (b"\x7f", "0E08"), (b"\t", "0F09"),
    (b"\x1b[A", "48E0"), (b"\x1b[B", "50E0"), (b"\x1b[D", "4BE0"), (b"\x1b[C", "4DE0"),
    (b"\x1bOA", "48E0"), (b"\x1b[H", "47E0"), (b"\x1b[F", "4FE0"), (b"\x1b[1~", "47E0"), (b"\x1b[4~", "4FE0"),
    (b"\x1b[5~", "49E0"), (b"\x1b[6~", "51E0"), (b"\x1b[2~", "52E0"), (b"\x1b[3~", "53E0"),
    (b"\x1bOP", "3B00"), (b"\x1bOS", "3E00"), (b"\x1b[15~", "3F00"), (b"\x1b[21~", "4400"),
    (b"\x1b[[A", "3B00"), (b"\x1b[1;5D", "73E0"), (b"\x1b[1;3A", "9800"),
    (b"\x1be", "1200"), (b"\x1bE", "1200"), (b"\x1b1", "7800"), (b"\x1bOM", "1C0D"),
    ("\u00e9".encode(), "0082"), ("\u2592".encode(), "00B1"),
]
for seq, code in keys:
    s.send(seq)
    ok = s.wait_for(lambda: f"KEY {code}" in s.text(8), 3)
    check(ok, f"key {seq!r} arrives as {code}, screen shows {s.text(8)[11:20]!r}")
    s.send(b"\x1b[2~")  # Ins in between, so that the same code twice shows as a change
    s.wait_for(lambda: "KEY 52E0" in s.text(8), 3)
# Esc alone: no second-long wait.
t0 = time.time()
s.send(b"\x1b")
check(s.wait_for(lambda: "KEY 011B" in s.text(8), 2), "Esc alone arrives as 011B")
check(time.time() - t0 < 0.5, f"Esc arrives without a long wait ({time.time() - t0:.2f} s)")

# 3. The mouse: 8 pixels a cell, left and right presses, the pointer.
s.send(b"\x1b[<0;36;11M\x1b[<0;36;11m")
check(s.wait_for(lambda: "CLICK 35,10" in s.text(9), 3), f"left click reaches cell 35,10: {s.text(9)[11:30]!r}")
s.send(b"\x1b[<2;5;20M\x1b[<2;5;20m")
check(s.wait_for(lambda: "RIGHT 4,19" in s.text(9), 3), f"right click reaches cell 4,19: {s.text(9)!r}")
s.send(b"\x1b[M !!\x1b[M#!!")  # X10 form: left press and release at cell 0,0
check(s.wait_for(lambda: "CLICK 0,0" in s.text(9), 3), "X10 mouse report reaches cell 0,0")
before = s.cell(40, 20)
s.send(b"\x1b[<35;41;21M")  # movement without a button
s.wait_for(lambda: s.cell(40, 20).bg == "white", 3)
p = s.cell(40, 20)
check(p.bg == "white" and p.data == "\u2593", f"the pointer shows as the cell inverted, got {p.fg}/{p.bg} (was {before.fg}/{before.bg})")
s.send(b"\x1b[<35;42;21M")
s.wait_for(lambda: s.cell(40, 20).bg != "white", 3)
check(s.cell(40, 20).bg == "black" and s.cell(41, 20).bg == "white", "the pointer moves on and the cell it left is redrawn")

# 4. Resizing redraws; a terminal too small shows a message until it grows.
s.child.setwinsize(30, 100)
s.screen.resize(30, 100)
check(s.wait_for(lambda: s.cell(9, 4).data == "\u2554" and "READY" in s.text(5), 3), "redrawn after growing to 100 x 30")
s.child.setwinsize(20, 70)
s.screen.resize(20, 70)
check(s.wait_for(lambda: s.shows("Terminal too small"), 3), "a shrunken terminal says it is too small")
s.child.setwinsize(25, 80)
s.screen.resize(25, 80)
check(s.wait_for(lambda: s.cell(9, 4).data == "\u2554" and s.cell(0, 0).data == "\u2593", 3), "redrawn at 80 x 25 again")

# 5. The speaker: a run of tones rings the bell once.
bells = s.raw.count(b"\x07")
s.send(b"s")
check(s.wait_for(lambda: s.shows("ALARM DONE"), 5), "the alarm ends")
rang = s.raw.count(b"\x07") - bells
check(rang == 1, f"five beeps ring the bell once, rang {rang}")

# 6. A click on Quit ends the program normally; the terminal is given back.
s.send(b"\x1b[<0;23;13M\x1b[<0;23;13m")
status, sig = s.finish()
check(status == 0, f"Quit by click ends with 0, got {status}/{sig}")
restored(s, "normal end")
check(b"term_demo: done" in bytes(s.raw[-200:]), "output after the end shows on the normal screen")

# 7. Settings of the terminal restored: normal end, the warning box's
#    exit code, SIGTERM, SIGINT, SIGHUP.
for how in ["q", "w", signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
    s = Session(wrap_stty=True)
    check(ready(s), f"{how}: the demo starts")
    pid = None
    for r in range(25):
        t = s.text(r)
        if "READY pid " in t:
            pid = int(t.split("READY pid ")[1].split()[0])
    if how == "q":
        s.send(b"q")
        want_rc = "0"
    elif how == "w":
        s.send(b"w")
        check(s.wait_for(lambda: s.shows("[ W A R N I N G ]") and s.shows("22 Error writing quorb.cfg"), 5),
              "the warning box shows code 22")
        s.send(b"\r")
        want_rc = "22"
    else:
        os.kill(pid, how)
        want_rc = str(128 + int(how))
    s.finish()
    check(s.file("rc") == want_rc, f"{how}: exit status {want_rc}, got {s.file('rc')}")
    check(s.file("before") is not None and s.file("before") == s.file("after"),
          f"{how}: terminal settings restored ({s.file('before')} -> {s.file('after')})")
    restored(s, str(how))

# 8. Without the sound the bell stays silent.
s = Session(env={"QUORB_SOUND": "off"})
ready(s)
bells = s.raw.count(b"\x07")
s.send(b"s")
s.wait_for(lambda: s.shows("ALARM DONE"), 5)
check(s.raw.count(b"\x07") == bells, "QUORB_SOUND=off: no bell")
s.send(b"q")
s.finish()

# 9. A terminal smaller than 80 x 25 is refused with a message and code 1.
s = Session(rows=24, cols=80)
status, _ = s.finish()
check(status == 1, f"24 rows: exit code 1, got {status}")
check(b"at least 80 x 25" in bytes(s.raw), f"24 rows: a clear message, got {bytes(s.raw)[:120]!r}")
check(b"\x1b[?1049h" not in bytes(s.raw), "24 rows: the screen is not taken over")

# 10. Terminals that show less: 8 colours (bright as bold), no colours at
#     all, no UTF-8 (the line-drawing set).
s = Session(env={"TERM": "xterm"})
check(ready(s), "xterm with 8 colours: the demo starts")
c03, sh = s.cell(3, 0), s.cell(60, 8)
check((c03.fg, c03.bold) == ("white", True), f"8 colours: bright white as bold white, got {c03.fg}/{c03.bold}")
check((sh.fg, sh.bg, sh.bold) == ("black", "black", True), f"8 colours: dark grey as bold black, got {sh.fg}/{sh.bold}")
check(s.cell(9, 4).data == "\u2554", "8 colours: glyphs as before")
s.send(b"q")
check(s.finish()[0] == 0, "8 colours: normal end")

s = Session(env={"TERM": "vt100"})
check(ready(s), "vt100 without colours: the demo starts")
check(s.cell(9, 4).data == "\u2554" and s.cell(0, 0).data == "\u2593", "vt100: glyphs as before")
check(s.cell(59, 8).reverse and not s.cell(9, 8).reverse and not s.cell(0, 0).reverse,
      "vt100: text darker than its background shows reversed")
s.send(b"q")
check(s.finish()[0] == 0, "vt100: normal end")

s = Session(env={"LANG": "C", "LC_ALL": "C"})
s.stream.use_utf8 = False  # an 8-bit terminal: charset switching is in force
check(ready(s), "C locale: the demo starts")
check(s.cell(9, 4).data == "\u250c" and s.cell(10, 4).data == "\u2500", f"C locale: frames in the line-drawing set, got {s.cell(9, 4).data!r}")
s.send(b"q")
check(s.finish()[0] == 0, "C locale: normal end")

print(f"{CHECKS - len(FAILURES)} passed, {len(FAILURES)} failed")
sys.exit(1 if FAILURES else 0)
