#!/usr/bin/env python3
"""quorb --send where it must not send: each case on a fresh configured
station, without a terminal. The exit status and the whole of standard
error are checked, standard output stays empty, and nothing of the
station changes (the import file, QUORB.CFG and QUORB.LOG as they were,
nothing new in the program directory).

Usage: quorb_send_errors_test.py PATH/TO/quorb PATH/TO/QUORB.CFG
"""
import os
import shutil
import subprocess
import sys
import tempfile

QUORB = os.path.abspath(sys.argv[1])
CFG = os.path.abspath(sys.argv[2])
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def snapshot(root):
    """Every file under `root` with its bytes."""
    got = {}
    for base, _, files in os.walk(root):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                got[os.path.relpath(path, root)] = f.read()
    return got


HELP = " (see quorb --help)\n"
# (name, arguments after quorb, station set-up, status, standard error)
CASES = [
    ("no address", ["--send", "d/files/prog.zip"], None, 64,
     "quorb: give one of --bulletin TO@ROUTE and --personal CALL@BBS" + HELP),
    ("both addresses", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--personal", "DL2XYZ"], None, 64,
     "quorb: give one of --bulletin TO@ROUTE and --personal CALL@BBS" + HELP),
    ("no file", ["--bulletin", "ALL", "--send"], None, 64, "quorb: option --send needs an argument" + HELP),
    ("unknown option", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--urgent"], None, 64,
     "quorb: unknown option --urgent" + HELP),
    ("extra word", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "more"], None, 64,
     "quorb: unexpected argument \"more\"" + HELP),
    ("long destination", ["--send", "d/files/prog.zip", "--bulletin", "ALLBBSX@EU"], None, 64,
     "quorb: the bulletin's destination must have 1 to 6 characters: \"ALLBBSX\"" + HELP),
    ("empty destination", ["--send", "d/files/prog.zip", "--bulletin", "@EU"], None, 64,
     "quorb: the bulletin's destination must have 1 to 6 characters: \"\"" + HELP),
    ("long route", ["--send", "d/files/prog.zip", "--bulletin", "ALL@EUROPA1"], None, 64,
     "quorb: the route must have 0 to 6 characters: \"EUROPA1\"" + HELP),
    ("short call", ["--send", "d/files/prog.zip", "--personal", "DL2@DB0ABC"], None, 64,
     "quorb: the personal call must have 4 to 6 characters: \"DL2\"" + HELP),
    ("long home BBS", ["--send", "d/files/prog.zip", "--personal", "DL2XYZ@DB0ABC.#BAY.DEU.EUROP"], None, 64,
     "quorb: the home BBS must have 0 to 20 characters: \"DB0ABC.#BAY.DEU.EUROP\"" + HELP),
    ("unknown home BBS", ["--send", "d/files/prog.zip", "--personal", "DL2XYZ@????"], None, 64,
     "quorb: \"????\" is no home BBS" + HELP),
    ("line end in a call", ["--send", "d/files/prog.zip", "--personal", "DL2XYZ\nSP X@Y"], None, 64,
     "quorb: the personal call may hold no blank and no control character: \"DL2XYZ\nSP X\"" + HELP),
    ("long label", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--label", "L" * 41], None, 64,
     "quorb: the label has more than 40 characters: \"" + "L" * 41 + "\"" + HELP),
    ("long category", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--category", "UTILITIES"], None, 64,
     "quorb: the category has more than 8 characters: \"UTILITIES\"" + HELP),
    ("long computer", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--computer", "C" * 18], None, 64,
     "quorb: the computer has more than 17 characters: \"" + "C" * 18 + "\"" + HELP),
    ("priv on a bulletin", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--priv"], None, 64,
     "quorb: --priv and --ack are for personal messages only" + HELP),
    ("label with parts", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--parts", "1", "--label", "x"], None, 64,
     "quorb: --parts sends no label: --label, --category, --computer and --label-only go without it" + HELP),
    ("label only with parts", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--parts", "1", "--label-only"],
     None, 64, "quorb: --parts sends no label: --label, --category, --computer and --label-only go without it" + HELP),
    ("bad part list", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--parts", "2-1"], None, 64,
     "quorb: --parts takes part numbers 1 to 255 and ranges, \"1,3,5-7\": \"2-1\"" + HELP),
    ("part 256", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--parts", "256"], None, 64,
     "quorb: --parts takes part numbers 1 to 255 and ranges, \"1,3,5-7\": \"256\"" + HELP),
    ("part past the file", ["--send", "d/files/prog.zip", "--bulletin", "ALL", "--parts", "1,4"], None, 64,
     "quorb: D:\\FILES\\PROG.ZIP has 3 parts: there is no part 4\n"),
    ("empty file", ["--send", "d/files/empty.txt", "--bulletin", "ALL"], "empty", 65,
     "quorb: {root}/d/files/empty.txt The file EMPTY.TXT not be able to convert into 7plus is empty\n"),
    ("refused extension", ["--send", "d/files/old.7pl", "--bulletin", "ALL"], "old.7pl", 65,
     "quorb: The file OLD.7PL not be able to convert into 7plus\n"),
    ("missing file", ["--send", "d/files/none.zip", "--bulletin", "ALL"], None, 65,
     "quorb: {root}/d/files/NONE.ZIP: No such file or directory The file NONE.ZIP not be able to convert into "
     "7plus cannot be read\n"),
    ("too big", ["--send", "d/files/big.bin", "--bulletin", "ALL"], "big", 65,
     "quorb: The  file  is  too big  for be convert the maxim file dimension is 1075080 byte\n"),
    ("outside every drive", ["--send", "outside.zip", "--bulletin", "ALL"], "outside", 2,
     "2  File not found {root}/outside.zip: on no drive of DOS_DRIVES\n"),
    ("no configuration", ["--send", "d/files/prog.zip", "--bulletin", "ALL"], "no cfg", 22,
     "quorb: {root}/home/QUORB.CFG holds no valid configuration; configure quorb in a terminal first\n"),
]


def run_case(name, args, setup, status, stderr):
    root = tempfile.mkdtemp(prefix="quorb_send_errors.")
    try:
        home, files = os.path.join(root, "home"), os.path.join(root, "d", "files")
        os.makedirs(home)
        os.makedirs(files)
        os.makedirs(os.path.join(root, "d", "tsthwin"))
        if setup != "no cfg":
            shutil.copy(CFG, os.path.join(home, "QUORB.CFG"))
        with open(os.path.join(home, "QUORB.LOG"), "wb") as f:
            f.write(b"OLD.ZIP       D:\\FILES\\OLD.ZIP\r\n")
        with open(os.path.join(root, "d", "tsthwin", "TSTHWIN.IN"), "wb") as f:
            f.write(b"\nSB ALL < DL1ABC\nwaiting\n/EX\n")
        with open(os.path.join(files, "prog.zip"), "wb") as f:
            f.write(bytes(range(256)) * 36)
        if setup == "empty":
            open(os.path.join(files, "empty.txt"), "wb").close()
        if setup == "old.7pl":
            with open(os.path.join(files, "old.7pl"), "wb") as f:
                f.write(b"x")
        if setup == "big":
            with open(os.path.join(files, "big.bin"), "wb") as f:
                f.truncate(10 ** 7)
        if setup == "outside":
            with open(os.path.join(root, "outside.zip"), "wb") as f:
                f.write(b"x" * 100)
        before = snapshot(root)
        env = {"QUORB_HOME": home, "DOS_DRIVES": "D=" + os.path.join(root, "d"), "TZ": "UTC", "LANG": "C.UTF-8",
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        p = subprocess.run([QUORB] + args, cwd=root, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=60)
        want = stderr.replace("{root}", root)
        check(p.returncode == status, f"{name}: status {status}, got {p.returncode}")
        check(p.stderr.decode() == want, f"{name}: standard error\n  want {want!r}\n  got  {p.stderr.decode()!r}")
        check(p.stdout == b"", f"{name}: nothing on standard output: {p.stdout!r}")
        check(snapshot(root) == before, f"{name}: nothing of the station changed")
    finally:
        shutil.rmtree(root, ignore_errors=True)


for case in CASES:
    run_case(*case)
print(f"{len(failures)} failed of {len(CASES)} cases")
sys.exit(1 if failures else 0)
