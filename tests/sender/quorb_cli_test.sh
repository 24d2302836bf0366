#!/usr/bin/env bash
# quorb's command line without a screen: --help and --version, a program
# directory that takes no files, the QUORB.CFG of another size deleted at
# the start.   quorb_cli_test.sh PATH/TO/quorb VALID_QUORB.CFG
set -uo pipefail
quorb=$1
valid_cfg=$2
fail=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT

out=$("$quorb" --help); rc=$?
check "--help exits with 0" test "$rc" = 0
check "--help shows the usage" grep -q '^Usage: quorb \[/VGA | /SPLIT | NUMBER\]' <<<"$out"
out=$("$quorb" --version); rc=$?
check "--version exits with 0" test "$rc" = 0
check "--version names program and version" grep -Eqx 'quorb [0-9]+\.[0-9]+\.[0-9]+' <<<"$out"
# Only the first argument counts: --help later is no option.
mkdir -p "$tmp/home"
# (No QUORB.CFG yet: /SPLIT says so and ends with 22.)
out=$(QUORB_HOME="$tmp/home" "$quorb" /split --help 2>&1); rc=$?
check "/split --help runs the queue release (22: no QUORB.CFG)" test "$rc" = 22
check "/split --help shows no usage, only why nothing was released" \
  test "$out" = "quorb /SPLIT: $tmp/home/QUORB.CFG holds no valid configuration; nothing released"

# A program directory that takes no new files: a message naming the
# variable, status 1, nothing drawn.
mkdir -p "$tmp/ro"
chmod a-w "$tmp/ro"
if [ "$(id -u)" != 0 ]; then
  err=$(QUORB_HOME="$tmp/ro" "$quorb" /SPLIT 2>&1 >/dev/null); rc=$?
  check "read-only program directory: status 1" test "$rc" = 1
  check "read-only program directory: QUORB_HOME named" grep -q 'set QUORB_HOME to a writable directory' <<<"$err"
fi
err=$(QUORB_HOME="$tmp/home/missing" "$quorb" /SPLIT 2>&1 >/dev/null); rc=$?
check "missing program directory: status 1" test "$rc" = 1
check "missing program directory: QUORB_HOME named" grep -q "program directory $tmp/home/missing/ is not writable" <<<"$err"
check "no probe file left behind" test -z "$(ls -A "$tmp/home")"

# A QUORB.CFG of another size than 534 bytes is deleted at the start, a
# valid one of 534 bytes is kept.
{ cat "$valid_cfg"; printf 'x'; } > "$tmp/home/QUORB.CFG"
QUORB_HOME="$tmp/home" "$quorb" /SPLIT 2>/dev/null; rc=$?
check "/SPLIT with a 535-byte QUORB.CFG ends with 22 (no valid configuration)" test "$rc" = 22
check "a 535-byte QUORB.CFG is deleted" test ! -e "$tmp/home/QUORB.CFG"
cp "$valid_cfg" "$tmp/home/quorb.cfg"
QUORB_HOME="$tmp/home" "$quorb" /SPLIT
check "a valid 534-byte quorb.cfg stays as it was" cmp -s "$valid_cfg" "$tmp/home/quorb.cfg"

# Without a terminal the main menu is refused at once (status 1, a line
# that says why); and a terminal that cannot place the cursor is never
# looked at by the runs that draw nothing.
err=$(QUORB_HOME="$tmp/home" setsid -w "$quorb" </dev/null 2>&1 >/dev/null); rc=$?
check "no terminal: the menu ends with 1" test "$rc" = 1
check "no terminal: the menu says it needs one" \
  test "$err" = "quorb: the main menu needs a terminal (standard input is none); without one quorb runs only /SPLIT and NUMBER"
err=$(TERM=dumb QUORB_HOME="$tmp/home" setsid -w "$quorb" /SPLIT </dev/null 2>&1); rc=$?
check "TERM=dumb /SPLIT ends with 0 and says nothing" test "$rc:$err" = "0:"
exit $fail
