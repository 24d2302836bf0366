"""A program in a real terminal for the tests: a detached tmux session of
80 x 25, keys sent with send-keys, the screen read back with capture-pane,
and the program's exit status written to a file when it ends. With a
socket, the session runs on a server of its own, so that nobody's tmux
settings play a part."""
import os
import shutil
import subprocess
import sys
import time


def skip_without_tmux(who="SKIP"):
    """Ends the test as skipped (77) where tmux is not installed."""
    if not shutil.which("tmux"):
        print("%s: tmux is not installed" % who)
        sys.exit(77)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, cond, what):
        if not cond:
            self.failures.append(what)
            print("FAIL:", what)
        return cond


def process_alive(pid):
    """Whether the process runs (a zombie that nobody reaps has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


class TmuxSession:
    def __init__(self, name, rc_file, checks, socket=None):
        self.session = name
        self.rc_file = rc_file
        self.checks = checks
        self.socket = socket

    def tmux(self, *args, **kw):
        server = ["-S", self.socket] if self.socket else []
        return subprocess.run(["tmux", *server, *args], **kw)

    def start(self, cwd, env, argv):
        """Runs argv in cwd with env; the session stays a while after it ends."""
        if os.path.exists(self.rc_file):
            os.remove(self.rc_file)
        envs = " ".join("%s='%s'" % kv for kv in env.items())
        args = " ".join("'%s'" % a for a in argv)
        cmd = "cd '%s' && env %s %s; echo $? > '%s'; sleep 60" % (cwd, envs, args, self.rc_file)
        self.stop()
        # A server whose last session has just gone is still ending for a
        # moment: a client that reaches it then is dropped ("server exited
        # unexpectedly") and no session starts. stop() waits until that
        # server is gone; should a start still fail, it is tried again once
        # the server it met has ended.
        for attempt in range(10):
            r = self.tmux("-f", "/dev/null", "new-session", "-d", "-s", self.session, "-x", "80", "-y", "25",
                          "/bin/sh", "-c", cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode == 0 and self.running():
                return
            last = r.stderr.decode("utf-8", "replace").strip()
            self.stop()
            time.sleep(0.05 * (attempt + 1))
        raise RuntimeError("tmux session %s does not start: %s" % (self.session, last))

    def running(self):
        return self.tmux("has-session", "-t", self.session, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode == 0

    def server_pid(self):
        r = self.tmux("display-message", "-p", "-t", self.session, "#{pid}", capture_output=True)
        text = r.stdout.decode().strip()
        return int(text) if r.returncode == 0 and text.isdigit() else None

    def stop(self, seconds=10.0):
        """Ends the session; with a socket of our own, when that was the
        server's last session, also waits until the server has ended."""
        pid = self.server_pid() if self.socket else None
        self.tmux("kill-session", "-t", self.session, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if pid is None:
            return
        end = time.time() + seconds
        while time.time() < end and process_alive(pid):
            r = self.tmux("list-sessions", "-F", "#{session_name}", capture_output=True)
            if r.returncode == 0 and r.stdout.strip():
                return  # other sessions keep the server: it is not ending
            time.sleep(0.005)

    def screen(self):
        r = self.tmux("capture-pane", "-p", "-t", self.session, capture_output=True)
        return r.stdout.decode("utf-8", "replace")

    def wait_for(self, text, seconds=20.0):
        end = time.time() + seconds
        while time.time() < end:
            if text in self.screen():
                return True
            time.sleep(0.05)
        print(self.screen())
        return self.checks.check(False, "the screen shows %r" % text)

    def settled(self, seconds=5.0):
        """The screen once it has stopped changing (a capture can fall in
        the middle of a redraw)."""
        end = time.time() + seconds
        last = self.screen()
        while time.time() < end:
            time.sleep(0.2)
            now = self.screen()
            if now == last:
                return now
            last = now
        return last

    def cursor_at(self, col, row, seconds=15.0):
        """Waits until the cursor stands in a field's first cell: the field
        is open and takes what is typed."""
        end = time.time() + seconds
        while time.time() < end:
            r = self.tmux("display", "-p", "-t", self.session, "#{cursor_x} #{cursor_y}", capture_output=True)
            if r.stdout.decode().split() == [str(col), str(row)]:
                return True
            time.sleep(0.05)
        return self.checks.check(False, "the cursor reaches cell %d,%d" % (col, row))

    def keys(self, *names):
        for k in names:
            self.tmux("send-keys", "-t", self.session, k, check=True)
            time.sleep(0.15)

    def type(self, text):
        """As a person types: one key at a time."""
        for ch in text:
            self.tmux("send-keys", "-t", self.session, "-l", ch, check=True)
            time.sleep(0.03)
        time.sleep(0.2)

    def paste(self, text):
        """As a terminal pastes: all bytes in one write."""
        buf = self.session + "_paste"
        self.tmux("set-buffer", "-b", buf, text, check=True)
        self.tmux("paste-buffer", "-d", "-b", buf, "-t", self.session, check=True)
        time.sleep(0.3)

    def exit_code(self, seconds=30.0):
        end = time.time() + seconds
        while time.time() < end:
            if os.path.exists(self.rc_file):
                with open(self.rc_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.1)
        return None
