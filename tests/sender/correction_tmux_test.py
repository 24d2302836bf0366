#!/usr/bin/env python3
"""The road of a file through an error report, with quorb answering it in a
real terminal (tmux, 80 x 25, the screen read back with capture-pane).

Station A (DL9AAA) sends LOGBOOK.TXT in three parts; the mailbox loses two
code lines of part 2; B's morvi (DL1ABC) mails its error report; TstHWin at
A files it as message 123 (a TSTHWIN.DMS record and MAIL/00000123.MES);
`quorb 123` answers it in automatic mode through QUORB.LOG; the reply in
TSTHWIN.IN is compared byte for byte with the reply form; B's morvi then
completes the file byte for byte. The operator's LOGBOOK.ERR and LOGBOOK.COR
beside the original stay untouched and nothing new appears there. Then the
same report is answered in manual mode: without the log the original is
chosen in the selector with the cursor keys.

Usage: correction_tmux_test.py QUORB MORVI 7PCODEC
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from tmux_session import Checks, TmuxSession, skip_without_tmux

QUORB, MORVI, CODEC = (os.path.abspath(p) for p in sys.argv[1:4])
CHECKS = Checks()
check = CHECKS.check

skip_without_tmux()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


DATA = bytes((i * 73 + i // 199) & 0xFF for i in range(10000))
DATA_TIME = 946720800  # 1 January 2000 10:00 UTC
ROUTE = b"R:970823/0800Z @:DB0XYZ.#BAY.DEU.EU"
BLOCK = 4216  # the part size of a split length of 5000


def field(text, size):
    raw = text.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def quorb_cfg(call, program_dir):
    """The 534 bytes of QUORB.CFG, field by field."""
    b = field("Quorb v5.1\xe4", 20) + field(call, 7) + field(program_dir, 80)
    b += field("5000", 10) + field("No split", 10) + struct.pack("<4H", 0, 0, 0, 0)
    b += field("ZELK", 5) + field("AUTO7P", 7) + field(" ???? ", 21) + field(" ??? ", 7)
    b += field("IBM", 18) + field("UTILITY", 9) + field("", 42) + field("\\*.*", 80)
    for name in ("SPLIT ", "7PLUS ", "7PDATA", "SOFT  ", "TSTH_7", "FBB_7 ", "TPK_7 ", "7P_ALL", "UTYL_7", "7_UTIL"):
        b += field(name, 7)
    b += field(" ???? ", 7) * 20
    assert len(b) == 534
    return b


def dms_record(status, number, call, title, bbs):
    r = bytearray(128)
    r[1] = ord(status)
    r[2:6] = struct.pack("<I", number)
    r[28:28 + len(call)] = call
    r[35:35 + len(title)] = title
    r[97:97 + len(bbs)] = bbs
    return bytes(r)


def lines(data):
    return data.split(b"\r\n")


def run_morvi(station):
    r = subprocess.run([MORVI, "7PDATA.FWD"], cwd=station, capture_output=True,
                       env={"PATH": "/usr/bin:/bin", "LANG": "C", "MORVI_HOME": os.path.join(station, "home"),
                            "MORVI_LOCK_WAIT": "0"})
    check(r.returncode == 0, "morvi ends with 0 (%d)" % r.returncode)


def message_to(import_file, sp_start):
    data = read(import_file)
    at = data.find(sp_start)
    end = data.find(b"/EX\r\n", at)
    return data[at:end + 5] if at >= 0 else b""


def with_route(message):
    """A message as the mailbox forwards it: a route line after its subject."""
    ls = lines(message)
    return b"\r\n".join(ls[:2] + [ROUTE] + ls[2:])


def main():
    root = tempfile.mkdtemp(prefix="quorb_corr.")
    # A server of its own, so that nobody's tmux settings or sessions play a part.
    tmux = TmuxSession("quorb_corr_%d" % os.getpid(), os.path.join(root, "rc"), CHECKS, os.path.join(root, "tmux"))
    try:
        road(root, tmux)
    finally:
        tmux.stop()
        tmux.tmux("kill-server", stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    if CHECKS.failures:
        print("%d check(s) failed" % len(CHECKS.failures))
        return 1
    print("correction road in tmux: ok")
    return 0


def road(root, tmux):
    # D: holds the terminal program's directory and the operator's files;
    # C:, the current drive, a copy of the original for the manual run.
    c, d = os.path.join(root, "c"), os.path.join(root, "d")
    tsthwin, files, home = os.path.join(d, "TSTHWIN"), os.path.join(d, "FILES"), os.path.join(root, "home")
    manual = os.path.join(c, "MANUAL")
    b = os.path.join(root, "b")
    for path in (os.path.join(tsthwin, "MAIL"), files, home, manual, os.path.join(b, "home"),
                 os.path.join(b, "7plus"), os.path.join(b, "decoded"), os.path.join(root, "parts"),
                 os.path.join(root, "expect")):
        os.makedirs(path)
    original = os.path.join(files, "LOGBOOK.TXT")
    write(original, DATA)
    os.utime(original, (DATA_TIME, DATA_TIME))
    write(os.path.join(files, "LOGBOOK.ERR"), b"the operator's own report\r\n")
    write(os.path.join(files, "LOGBOOK.COR"), b"the operator's own correction\r\n")
    before = {n: (read(os.path.join(files, n)), os.stat(os.path.join(files, n)).st_mtime) for n in os.listdir(files)}
    write(os.path.join(home, "QUORB.CFG"), quorb_cfg("DL9AAA", "D:\\TSTHWIN\\"))
    write(os.path.join(home, "QUORB.LOG"), b"LOGBOOK.TXT   D:\\FILES\\LOGBOOK.TXT\r\n")
    write(os.path.join(b, "home", "MORVI.CFG"),
          ("# MORVI.CFG\r\nDL1ABC\r\nDB0XYZ.#BAY.DEU.EU\r\nYes\r\n30\r\nNo\r\nNo\r\nYes\r\nYes\r\n%s\r\n%s\r\n%s\r\n"
           % (os.path.join(b, "7plus"), os.path.join(b, "MAIL.IN"), os.path.join(b, "decoded"))).encode())

    # A's parts, as quorb's codec writes them; the mailbox loses code lines
    # 3 and 7 of part 2.
    parts = os.path.join(root, "parts")
    shutil.copy2(original, os.path.join(parts, "LOGBOOK.TXT"))
    subprocess.run([CODEC, "encode", "-b", str(BLOCK), "LOGBOOK.TXT"], cwd=parts, check=True, capture_output=True)
    forward = b""
    for n in (1, 2, 3):
        part = lines(read(os.path.join(parts, "logbook.p0%d" % n)))[:-1]
        if n == 2:
            part = [l for i, l in enumerate(part) if i not in (4, 8)]
        forward += b"SB 7PLUS @ EU < DL9AAA\r\nLOGBOOK.TXT %2d/3 <+Quorb\r\n" % n + ROUTE + b"\r\n\r\n"
        forward += b"\r\n".join(part) + b"\r\n/EX\r\n"
    write(os.path.join(b, "7PDATA.FWD"), forward)
    run_morvi(b)
    request = message_to(os.path.join(b, "MAIL.IN"), b"SP DL9AAA")
    if not check(request, "B's morvi mails an error report to DL9AAA"):
        return
    os.remove(os.path.join(b, "MAIL.IN"))

    # TstHWin files the request as message 123.
    body = b"\r\n".join(lines(request)[2:])
    write(os.path.join(tsthwin, "MAIL", "00000123.MES"), ROUTE + b"\r\n" + body)
    write(os.path.join(tsthwin, "TSTHWIN.DMS"),
          dms_record(" ", 7, b"DK0ZZZ", b"OTHER.ERR", b"DB0AAA") +
          dms_record(" ", 123, b"DL1ABC", b"LOGBOOK.ERR", b"DB0XYZ"))

    env = {"QUORB_HOME": home, "DOS_DRIVES": "C=%s;D=%s" % (c, d), "TERM": "xterm-256color", "LANG": "C.UTF-8",
           "LC_ALL": "C.UTF-8", "TZ": "UTC", "QUORB_SOUND": "off"}
    tmux.start(c, env, [QUORB, "123"])
    tmux.wait_for("Sending Correction")
    tmux.wait_for("LOGBOOK.TXT")
    tmux.wait_for("Automatic mode")
    tmux.wait_for("Title: LOGBOOK.COR <+Quorb")

    check(tmux.exit_code() == 0, "quorb 123 ends with 0")

    # The reply form: header, subject, the first correction file, an empty
    # line and /EX; no leading empty line, no trailer, no /ACK.
    expect = os.path.join(root, "expect")
    shutil.copy2(original, os.path.join(expect, "LOGBOOK.TXT"))
    report = request[request.find(b" go_text."):request.rfind(b"/EX\r\n")]
    write(os.path.join(expect, "logbook.err"), report)
    subprocess.run([CODEC, "encode", "-b", str(BLOCK), "logbook.err"], cwd=expect, check=True, capture_output=True)
    cor = read(os.path.join(expect, "logbook.cor"))
    check(cor.startswith(b" go_text. LOGBOOK.COR\r\n7PLUS correction: LOGBOOK.TXT 10000 044 [")
          and b"\r\n P02:\r\n L003:" in cor and b"\r\n L007:" in cor and cor.endswith(b"\r\n stop_text.\r\n"),
          "the correction carries lines 3 and 7 of part 2")
    reply = read(os.path.join(tsthwin, "TSTHWIN.IN"))
    check(reply == b"SP DL1ABC @ DB0XYZ < DL9AAA\r\nLOGBOOK.COR <+Quorb\r\n" + cor + b"\r\n/EX\r\n",
          "TSTHWIN.IN holds the reply byte for byte")

    after = {n: (read(os.path.join(files, n)), os.stat(os.path.join(files, n)).st_mtime) for n in os.listdir(files)}
    check(after == before, "nothing beside the original was created, changed or deleted")
    check(sorted(os.listdir(home)) == ["QUORB.CFG", "QUORB.LOG"], "the work directory and its lock are gone")

    write(os.path.join(b, "7PDATA.FWD"), with_route(reply))
    run_morvi(b)
    decoded = os.path.join(b, "decoded", "LOGBOOK.TXT")
    check(os.path.exists(decoded) and read(decoded) == DATA, "B's morvi completes LOGBOOK.TXT byte for byte")

    # Manual mode: no log; the selector starts at the root of C:, whose one
    # directory is MANUAL; there the list is the ROUTE line, the UP-DIR line
    # and LOGBOOK.TXT.
    os.remove(os.path.join(tsthwin, "TSTHWIN.IN"))
    os.remove(os.path.join(home, "QUORB.LOG"))
    shutil.copy2(original, os.path.join(manual, "LOGBOOK.TXT"))
    tmux.start(c, env, [QUORB, "123"])
    tmux.wait_for("switch manual mode")
    tmux.wait_for("[C:\\]")
    tmux.wait_for("MANUAL")
    tmux.keys("Enter")
    tmux.wait_for("[C:\\MANUAL\\]")
    tmux.wait_for("LOGBOOK.TXT")
    tmux.keys("Down", "Down", "Enter")
    check(tmux.exit_code() == 0, "quorb 123 in manual mode ends with 0")
    check(read(os.path.join(tsthwin, "TSTHWIN.IN")) == reply, "the manual run mails the same reply")
    check(sorted(os.listdir(manual)) == ["LOGBOOK.TXT"], "nothing new beside the chosen original")


if __name__ == "__main__":
    sys.exit(main())
