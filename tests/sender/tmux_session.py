"""A program in a real terminal for the tests: a detached tmux session of
80 x 25, keys sent with send-keys, the screen read back with capture-pane,
and the program's exit status written to a file when it ends.

NOTE(ui1): quorb_tmux_test.py has the same session code; it can use this
module (sys.path holds the test's own directory when it runs)."""
import os
import subprocess
import time


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, cond, what):
        if not cond:
            self.failures.append(what)
            print("FAIL:", what)
        return cond


class TmuxSession:
    def __init__(self, name, rc_file, checks):
        self.session = name
        self.rc_file = rc_file
        self.checks = checks

    def start(self, cwd, env, argv):
        """Runs argv in cwd with env; the session stays a while after it ends."""
        if os.path.exists(self.rc_file):
            os.remove(self.rc_file)
        envs = " ".join("%s='%s'" % kv for kv in env.items())
        args = " ".join("'%s'" % a for a in argv)
        cmd = "cd '%s' && env %s %s; echo $? > '%s'; sleep 60" % (cwd, envs, args, self.rc_file)
        self.stop()
        subprocess.run(["tmux", "-f", "/dev/null", "new-session", "-d", "-s", self.session, "-x", "80", "-y", "25",
                        "/bin/sh", "-c", cmd], check=True)

    def stop(self):
        subprocess.run(["tmux", "kill-session", "-t", self.session], stderr=subprocess.DEVNULL)

    def screen(self):
        r = subprocess.run(["tmux", "capture-pane", "-p", "-t", self.session], capture_output=True)
        return r.stdout.decode("utf-8", "replace")

    def wait_for(self, text, seconds=20.0):
        end = time.time() + seconds
        while time.time() < end:
            if text in self.screen():
                return True
            time.sleep(0.05)
        print(self.screen())
        return self.checks.check(False, "the screen shows %r" % text)

    def keys(self, *names):
        for k in names:
            subprocess.run(["tmux", "send-keys", "-t", self.session, k], check=True)
            time.sleep(0.15)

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
