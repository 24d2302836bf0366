#!/usr/bin/env python3
"""quorb's ends, refusals and keys in real terminals (tmux, 80 x 25).

- Every end leaves a cleared screen: Esc from the menu, a warning box
  confirmed, SIGTERM, SIGHUP. On a terminal without an alternate screen
  (TERM=linux, vt100) the screen is then empty; on xterm the alternate
  screen gives back what was there before quorb. The terminal's settings
  are those from before, and no lock of quorb's is left.
- A terminal that cannot place the cursor (TERM=dumb) is refused with one
  clear line and status 1 before anything is drawn.
- While "Terminal too small" is shown, keys wait: an Esc typed then ends
  the program only once the screen is whole again.
- A terminal that goes away while SIGHUP is ignored ends quorb at its next
  wait for a key.

Usage: quorb_terminal_tmux_test.py PATH/TO/quorb
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

QUORB = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tmux_session import Checks, TmuxSession, process_alive, skip_without_tmux  # noqa: E402

CHECKS = Checks()
check = CHECKS.check

skip_without_tmux()

ROOT = tempfile.mkdtemp(prefix="quorb_term.")
HOME = os.path.join(ROOT, "home")
DRIVE = os.path.join(ROOT, "d")
os.makedirs(HOME)
os.makedirs(os.path.join(DRIVE, "TSTHWIN"))
# A configured station (D:\TSTHWIN\, call DL1ABC): the menu comes at once.
with open(os.path.join(HERE, "golden", "quorb_tmux", "QUORB_typed.CFG"), "rb") as f:
    CONFIG = f.read()
# The program behind a line of its own, which shows what the terminal held
# before quorb took it; stty's settings before and after.
WRAPPER = os.path.join(ROOT, "run")
with open(WRAPPER, "w") as f:
    f.write("#!/bin/sh\nstty -g > '%s/before'\nprintf 'before quorb\\n'\n\"$@\"\nrc=$?\n"
            "stty -g > '%s/after'\nexit $rc\n" % (ROOT, ROOT))
os.chmod(WRAPPER, 0o755)

# The same with the hangup signal ignored, as under nohup.
NOHUP = os.path.join(ROOT, "run-nohup")
with open(NOHUP, "w") as f:
    f.write("#!/bin/sh\ntrap '' HUP\nexec \"$@\"\n")
os.chmod(NOHUP, 0o755)

term = TmuxSession("quorb_term_%d" % os.getpid(), os.path.join(ROOT, "rc"), CHECKS, os.path.join(ROOT, "tmux"))


def start(term_name, args=(), wrapper=WRAPPER):
    with open(os.path.join(HOME, "QUORB.CFG"), "wb") as f:
        f.write(CONFIG)
    for name in ("before", "after"):
        if os.path.exists(os.path.join(ROOT, name)):
            os.remove(os.path.join(ROOT, name))
    env = {"QUORB_HOME": HOME, "DOS_DRIVES": "D=" + DRIVE, "TERM": term_name, "LANG": "C.UTF-8",
           "LC_ALL": "C.UTF-8", "TZ": "UTC", "QUORB_SOUND": "off"}
    term.start(ROOT, env, [wrapper, QUORB, *args])


def quorb_pid(seconds=10.0):
    """quorb's process: the wrapper's child in the pane."""
    end = time.time() + seconds
    while time.time() < end:
        r = term.tmux("display-message", "-p", "-t", term.session, "#{pane_pid}", capture_output=True)
        pane = r.stdout.decode().strip()
        if pane.isdigit():
            out = subprocess.run(["pgrep", "-f", "^" + QUORB], capture_output=True).stdout.decode().split()
            for pid in out:
                # Other suites run quorb at the same time: one of theirs
                # may end between pgrep and the look at its parents.
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                    with open("/proc/%d/stat" % parent) as f:
                        grand = int(f.read().rsplit(")", 1)[1].split()[1])
                except (FileNotFoundError, ProcessLookupError):
                    continue
                if grand == int(pane) or parent == int(pane):
                    return int(pid)
        time.sleep(0.05)
    return None


def lines_shown():
    return [l.rstrip() for l in term.screen().splitlines() if l.strip()]


def shows_lines(want, seconds=10.0):
    """Waits until the screen's non-blank lines are `want` (what the program
    wrote last may reach the terminal a moment after it has ended)."""
    end = time.time() + seconds
    while True:
        shown = lines_shown()
        if shown == want or time.time() > end:
            return shown
        time.sleep(0.05)


def read(name):
    path = os.path.join(ROOT, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def locks_left():
    found = []
    for d in (HOME, os.path.join(DRIVE, "TSTHWIN")):
        found += [n for n in os.listdir(d) if ".lck" in n.lower()]
    return found


# 1. Every end clears the screen, on every kind of terminal.
# After a signal the shell says which one, on the screen quorb left.
ENDS = [("esc", (), 0, []), ("box", ("999",), 26, []), ("sigterm", (), 128 + signal.SIGTERM, ["Terminated"]),
        ("sighup", (), 128 + signal.SIGHUP, ["Hangup"])]
for term_name, before in (("linux", []), ("vt100", []), ("xterm-256color", ["before quorb"])):
    for end, args, want, shell_says in ENDS:
        what = "%s, %s" % (term_name, end)
        start(term_name, args)
        if end == "box":
            if not check(term.wait_for("26 Error reading TSTHWIN.DMS"), what + ": the warning box shows"):
                continue
            term.keys("Enter")
        else:
            if not check(term.wait_for("= Send File"), what + ": the main menu shows"):
                continue
            if end == "esc":
                term.keys("Escape")
            else:
                pid = quorb_pid()
                if not check(pid is not None, what + ": quorb's process found"):
                    continue
                os.kill(pid, signal.SIGTERM if end == "sigterm" else signal.SIGHUP)
        rc = term.exit_code()
        check(rc == want, "%s: exit status %s, got %r" % (what, want, rc))
        shown = shows_lines(before + shell_says)
        if not check(shown == before + shell_says, "%s: the screen shows %r" % (what, before + shell_says)):
            print("\n".join(shown))
        check(read("before") is not None and read("before") == read("after"),
              "%s: the terminal's settings restored" % what)
        check(locks_left() == [], "%s: no lock left (%s)" % (what, locks_left()))

# 2. No cursor addressing: one clear line, status 1, nothing drawn.
start("dumb")
rc = term.exit_code()
check(rc == 1, "TERM=dumb: exit status 1, got %r" % rc)
REFUSAL = ("quorb: this terminal (TERM=dumb) cannot place the cursor; it needs one that can, such as xterm, "
           "linux or vt100")
shown = shows_lines(["before quorb", REFUSAL[:80], REFUSAL[80:]])
check(shown == ["before quorb", REFUSAL[:80], REFUSAL[80:]], "TERM=dumb: the refusal is the only line (%r)" % shown)
check(read("before") == read("after"), "TERM=dumb: the terminal's settings unchanged")

# 3. Keys wait while the terminal is too small.
start("xterm-256color")
if check(term.wait_for("= Send File"), "too small: the main menu shows"):
    term.tmux("resize-window", "-t", term.session, "-x", "70", "-y", "20", check=True)
    check(term.wait_for("Terminal too small: 80 x 25 needed, this one is 70 x 20"), "too small: the notice shows")
    term.keys("Escape")
    # An Esc that acted would end the program at once; give it the time.
    deadline = time.time() + 1.5
    while time.time() < deadline and read("rc") is None:
        time.sleep(0.05)
    check(read("rc") is None, "too small: the Esc typed under the notice waits")
    check("Terminal too small" in term.screen(), "too small: the notice still stands")
    term.tmux("resize-window", "-t", term.session, "-x", "80", "-y", "25", check=True)
    rc = term.exit_code()
    check(rc == 0, "too small: the waiting Esc ends the program once the screen is whole (got %r)" % rc)

# 4. A signal at a random moment of the start-up, while the screen is being
#    drawn: the terminal is given back whole, cleared, in its old settings.
rng = random.Random(8)
for round_ in range(12):
    sig = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)[round_ % 4]
    what = "signal %d at a random moment (round %d)" % (sig, round_)
    start("linux")
    pid = quorb_pid()
    if not check(pid is not None, what + ": quorb's process found"):
        continue
    time.sleep(rng.uniform(0, 0.3))
    os.kill(pid, sig)
    rc = term.exit_code()
    check(rc == 128 + sig, "%s: exit status %d, got %r" % (what, 128 + sig, rc))
    time.sleep(0.2)
    shown = shows_lines([], seconds=1.0)
    check(not any(ch in line for line in shown for ch in "\u2593\u2550\u2551\u2554\u255d"),
          "%s: nothing of quorb's screen is left (%r)" % (what, shown))
    check(read("before") is not None and read("before") == read("after"),
          "%s: the terminal's settings restored" % what)
    check(locks_left() == [], "%s: no lock left (%s)" % (what, locks_left()))

# 5. The terminal goes away (the window closed) while SIGHUP is ignored:
#    nobody can answer the menu any more, so quorb ends instead of
#    spinning, and leaves no lock.
start("xterm-256color", wrapper=NOHUP)
if check(term.wait_for("= Send File"), "hangup ignored: the main menu shows"):
    pid = quorb_pid()
    term.stop()
    deadline = time.time() + 10
    while pid and time.time() < deadline and process_alive(pid):
        time.sleep(0.05)
    check(pid is not None and not process_alive(pid), "hangup ignored: quorb ends once its terminal is gone")
    if pid and process_alive(pid):
        os.kill(pid, signal.SIGKILL)
    check(locks_left() == [], "hangup ignored: no lock left (%s)" % locks_left())

term.stop()
shutil.rmtree(ROOT, ignore_errors=True)
if CHECKS.failures:
    print("%d checks failed" % len(CHECKS.failures))
    sys.exit(1)
print("all checks passed")
