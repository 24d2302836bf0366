#!/usr/bin/env bash
# Times the programs against their yardsticks on the same data, in one run,
# single-threaded: interleaved rounds, medians of the per-round time ratios,
# and a verdict for every target.
#   bench/compare.sh [BUILD_DIR] [ROUNDS]
# Environment: BENCH_CPU (the core every timed command is pinned to,
# default 0), BENCH_ONLY (space-separated rounds to run: encode memory
# decode repair morvi waiting morvimem finder selector multicopy; default
# all). Not a test: it prints verdicts and fails no build.
#
# Every yardstick is checked once with strace -c: it must do the work it
# stands for (grep -c to /dev/null, for one, stops at its first match).
#
# Codec rounds use the largest file the format carries: 255 parts of 512
# lines, 8094720 bytes (7.7 MiB; 8 MiB would need 265 parts). Every output
# goes to a file on the same file system as the yardstick's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
rounds=${2:-15}
cpu=${BENCH_CPU:-0}
only=${BENCH_ONLY:-encode memory decode repair morvi waiting morvimem finder selector multicopy}
codec="$build/tools/7pcodec"
morvi="$build/autodecoder/morvi"
multicopy="$build/multicopy/multicopy"
floor="$build/bench/morvi_floor"
screens="$build/bench/screens_bench"
for p in "$codec" "$morvi" "$multicopy" "$floor" "$screens"; do [ -x "$p" ] || { echo "no $p; build first" >&2; exit 1; }; done
size=8094720

work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/compare-XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT
head -c "$size" /dev/urandom > "$work/input.bin"
cp "$work/input.bin" "$shm/input.bin"
base64 "$work/input.bin" > "$work/input.b64"

want() { case " $only " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# Clock readings without a fork, in nanoseconds (bash 5's EPOCHREALTIME),
# so that starting a clock program does not land in the timings.
now_ns() { local t=${EPOCHREALTIME/[.,]/}; NOW=$((10#$t * 1000)); }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
ms() { awk -v ns="$1" 'BEGIN {printf "%.1f", ns / 1e6}'; }
mbps() { awk -v b="$1" -v ns="$2" 'BEGIN {printf "%.1f", b / 1e6 / (ns / 1e9)}'; }
pinned() { taskset -c "$cpu" "$@"; }

# Peak resident size of one run, in KiB.
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }

verdicts=()
# target TEXT VALUE MAX: VALUE (a time ratio) must be at most MAX.
target() {
  local v
  v=$(awk -v r="$2" -v m="$3" 'BEGIN {print (r <= m ? "holds" : "NOT MET")}')
  verdicts+=("$(printf '%-62s %9sx  (at most %sx)  %s' "$1" "$2" "$3" "$v")")
}
# target_min TEXT VALUE MIN UNIT: VALUE must be at least MIN.
target_min() {
  local v
  v=$(awk -v r="$2" -v m="$3" 'BEGIN {print (r >= m ? "holds" : "NOT MET")}')
  verdicts+=("$(printf '%-62s %9s%s  (at least %s%s)  %s' "$1" "$2" "$4" "$3" "$4" "$v")")
}

at_most() { awk -v r="$1" -v m="$2" 'BEGIN {print (r <= m ? "holds" : "NOT MET")}'; }
rows=()
# row WORK NOW TARGET VERDICT: a line of the table of targets.
row() { rows+=("$(printf '%-78s | %-28s | %-20s | %s' "$1" "$2" "$3" "$4")"); }

# yardstick LABEL COMMAND...: the system calls of one run of COMMAND
# (strace -c -f), so that the figures show the yardstick does the work it
# stands for (reads the whole file, writes every byte). Not timed.
yardstick() {
  local label=$1; shift
  command -v strace >/dev/null || { echo "  (no strace: $label not checked)"; return 0; }
  strace -qq -c -f -o "$work/strace.txt" "$@" >/dev/null 2>&1 || true
  echo "  strace -c of $label:"
  awk 'NR > 2 && $1 !~ /^-/ && NF >= 5 && $NF != "total" && n++ < 8 {printf "    %-18s %8s calls\n", $NF, $4}' "$work/strace.txt"
}

# race WHAT A_LABEL A B_LABEL B [BYTES]: interleaved rounds of two commands
# (shell functions); WHAT_prepare runs before and WHAT_check after each
# round, outside the timing. Prints each round, the median times and the
# median of the per-round ratios A/B, which it leaves in RATIO.
race() {
  local what=$1 la=$2 a=$3 lb=$4 b=$5 bytes=${6:-} r t0 t1 t2 da db
  local ratios=() as=() bs=()
  for r in $(seq "$rounds"); do
    "${what}_prepare"
    sync  # the previous round's writes do not land in this one
    now_ns; t0=$NOW; $a; now_ns; t1=$NOW; $b; now_ns; t2=$NOW
    "${what}_check"
    da=$((t1 - t0)); db=$((t2 - t1))
    as+=("$da"); bs+=("$db")
    ratios+=("$(awk -v a="$da" -v b="$db" 'BEGIN {printf "%.3f", a / b}')")
    if [ -n "$bytes" ]; then
      echo "  round $r: $la $(mbps "$bytes" "$da") MB/s, $lb $(mbps "$bytes" "$db") MB/s"
    else
      echo "  round $r: $la $(ms "$da") ms, $lb $(ms "$db") ms"
    fi
  done
  local ma mb
  ma=$(printf '%s\n' "${as[@]}" | median); mb=$(printf '%s\n' "${bs[@]}" | median)
  RATIO=$(printf '%s\n' "${ratios[@]}" | median)
  if [ -n "$bytes" ]; then
    echo "$what: $la $(mbps "$bytes" "$ma") MB/s, $lb $(mbps "$bytes" "$mb") MB/s (medians); time $la/$lb: ${RATIO}x"
  else
    echo "$what: $la $(ms "$ma") ms, $lb $(ms "$mb") ms (medians); time $la/$lb: ${RATIO}x"
  fi
}

# ---- encode -------------------------------------------------------------
# Each command runs the same way: one pinned shell that execs the program.
encode_ours() { pinned sh -c 'cd "$1" && exec "$2" encode ../input.bin >/dev/null' _ "$dir/enc" "$codec"; }
encode_peer() { pinned sh -c 'exec base64 "$1" > "$2"' _ "$dir/input.bin" "$dir/out.b64"; }
encode_check() { [ -f "$dir/enc/input.pff" ] || { echo "encoding failed" >&2; exit 1; }; }
fresh_prepare() { rm -rf "$dir/enc" "$dir/out.b64"; mkdir "$dir/enc"; }
# Over an existing set: the parts of the previous round stay; base64 writes
# over its previous output the same way.
over_prepare() { [ -f "$dir/enc/input.pff" ] || { mkdir -p "$dir/enc"; encode_ours; }; }
fresh_check() { encode_check; }
over_check() { encode_check; }
# The same two commands, fresh against over an existing set.
again_prepare() { rm -rf "$dir/enc2"; mkdir "$dir/enc2"; [ -f "$dir/enc/input.pff" ] || { mkdir -p "$dir/enc"; encode_ours; }; }
again_check() { encode_check; [ -f "$dir/enc2/input.pff" ] || { echo "encoding failed" >&2; exit 1; }; }
encode_fresh_ours() { pinned sh -c 'cd "$1" && exec "$2" encode ../input.bin >/dev/null' _ "$dir/enc2" "$codec"; }

if want encode; then
  dir=$shm
  echo "== encode on tmpfs (/dev/shm), fresh directory: 7pcodec encode vs base64 ($size bytes, $rounds rounds)"
  race fresh 7pcodec encode_ours base64 encode_peer "$size"
  target "encode, fresh directory on tmpfs, time of base64" "$RATIO" 1.0
  dir=$work
  echo "== encode on disk, fresh directory: 7pcodec encode vs base64"
  race fresh 7pcodec encode_ours base64 encode_peer "$size"
  target "encode, fresh directory on disk, time of base64" "$RATIO" 1.2
  echo "== encode on disk over an existing set of the same name vs base64"
  race over 7pcodec encode_ours base64 encode_peer "$size"
  echo "== encode on disk: over an existing set vs into a fresh directory"
  race again over encode_ours fresh encode_fresh_ours "$size"
  row "encode over an existing set, time of a fresh encode" "${RATIO}x" "at most 1.0x" "$(at_most "$RATIO" 1.0)"
fi

# ---- peak memory --------------------------------------------------------
# An 80 KiB and an 8 MB input through each program; the peak must not grow
# with the input.
station() {  # station DIR: a morvi station under DOS paths (drive C: = DIR)
  rm -rf "$1"; mkdir -p "$1/home" "$1/7plus" "$1/decoded"
  printf '# MORVI.CFG\r\nDL1ABC\r\nDB0XYZ.#BAY.DEU.EU\r\nYes\r\n30\r\nNo\r\nNo\r\nYes\r\nNo\r\nC:\\7PLUS\\\r\nC:\\MAIL.IN\r\nC:\\DECODED\\\r\n' \
    > "$1/home/MORVI.CFG"
}
run_morvi() {  # run_morvi DIR [WRAPPER...]: one pinned run on DIR/7PDATA.FWD
  local d=$1; shift
  (cd "$d" && export DOS_DRIVES="C=$d" MORVI_HOME="$d/home" MORVI_LOCK_WAIT=0 LANG=C &&
   exec "$@" taskset -c "$cpu" "$morvi" 'C:\7PDATA.FWD' >/dev/null)
}
# forward_file PARTS... > FWD: one message per part (with `-`, the parts'
# names are read from standard input, one a line). With LETTERS set, every
# part is followed by that many text messages of $work/mv/text.txt.
forward_file() {
  perl -e '
    binmode STDOUT; my ($letters, $text, @parts) = @ARGV; my $body = "";
    if ($letters) { local $/; open my $t, "<:raw", $text or die; $body = <$t>; }
    if (@parts == 1 && $parts[0] eq "-") { @parts = map { chomp; $_ } <STDIN>; }
    my $i = 0;
    for my $p (@parts) {
      $i++; (my $name = $p) =~ s|.*/||;
      local $/; open my $f, "<:raw", $p or die "$p: $!"; my $part = <$f>;
      print "SP DL1ABC @ DB0XYZ.#BAY.DEU.EU < DL9AAA\r\n$name $i\r\nR:261224/0700Z @:DB0XYZ.#BAY.DEU.EU\r\n\r\n", $part, "/EX\r\n";
      for my $k (1 .. $letters) {
        print "SP DL1ABC @ DB0XYZ.#BAY.DEU.EU < DL9AAA\r\nLetter $i-$k\r\nR:261224/0700Z @:DB0XYZ.#BAY.DEU.EU\r\n\r\n", $body, "/EX\r\n";
      }
    }' "${LETTERS:-0}" "$work/mv/text.txt" "$@"
}
if want memory && command -v /usr/bin/time >/dev/null; then
  echo "== peak resident size (KiB), 80 KiB input vs $size-byte input"
  head -c 81920 "$work/input.bin" > "$work/small.bin"
  mkdir -p "$work/mem"
  declare -A enc dec mor mc
  for f in small input; do
    rm -rf "$work/mem/$f"; mkdir "$work/mem/$f"
    enc[$f]=$(cd "$work/mem/$f" && peak_kib "$codec" encode ../../$f.bin)
    dec[$f]=$(mkdir -p "$work/mem/$f/out" && cd "$work/mem/$f/out" &&
              peak_kib "$codec" decode ../$([ $f = small ] && echo small.p01 || echo input.p01))
    station "$work/mem/st-$f"
    forward_file "$work/mem/$f"/*.p[0-9a-f][0-9a-f] > "$work/mem/st-$f/7PDATA.FWD"
    mor[$f]=$(run_morvi "$work/mem/st-$f" /usr/bin/time -f '%M' -o "$work/mem/peak" && tail -1 "$work/mem/peak")
    cmp -s "$work/mem/st-$f/decoded/${f^^}.BIN" "$work/$f.bin" || { echo "morvi: $f.bin not delivered" >&2; exit 1; }
    # multicopy: one message of the input's size (as text lines) to two recipients.
    mkdir -p "$work/mem/mc-$f"
    { printf 'SP ALL < DL9AAA\r\nTest\r\nsp dl1abc\r\nsp dl2abc\r\n----\r\n'; head -c $(($(stat -c %s "$work/$f.bin") * 3 / 4)) "$work/$f.bin" | base64 -w 76; printf '\r\n/EX\r\n'; } \
      > "$work/mem/mc-$f/MSG.TXT"
    mc[$f]=$(cd "$work/mem/mc-$f" && peak_kib "$multicopy" MSG.TXT)
  done
  printf '  7pcodec encode %6s %6s\n  7pcodec decode %6s %6s\n  morvi          %6s %6s\n  multicopy      %6s %6s\n' \
    "${enc[small]}" "${enc[input]}" "${dec[small]}" "${dec[input]}" "${mor[small]}" "${mor[input]}" "${mc[small]}" "${mc[input]}"
  for k in enc dec mor mc; do
    declare -n m=$k
    target "peak memory, $k: 8 MB input over 80 KiB" "$(awk -v a="${m[input]}" -v b="${m[small]}" 'BEGIN {printf "%.3f", a / b}')" 1.1
  done
fi

# ---- decode -------------------------------------------------------------
decode_prepare() { rm -rf "$work/dec" "$work/b64.out"; mkdir "$work/dec"; }
decode_ours() { pinned sh -c 'cd "$1" && exec "$2" decode ../set/input.p01 >/dev/null' _ "$work/dec" "$codec"; }
decode_peer() { pinned sh -c 'exec base64 -d "$1" > "$2"' _ "$work/input.b64" "$work/b64.out"; }
decode_check() { cmp -s "$work/dec/input.bin" "$work/input.bin" || { echo "decoded file differs" >&2; exit 1; }; }
mkdir "$work/set"
(cd "$work/set" && "$codec" encode ../input.bin >/dev/null)
if want decode; then
  echo "== decode: 7pcodec decode vs base64 -d ($size bytes, $rounds rounds; MB/s of output)"
  race decode 7pcodec decode_ours "base64 -d" decode_peer "$size"
  row "decode, time of base64 -d" "${RATIO}x" "at most 0.5x" "$(at_most "$RATIO" 0.5)"
fi

# ---- repair -------------------------------------------------------------
# damage KIND SEED SETDIR OUTDIR: every code line of the set gets one fault;
# change: one character at a random place (0..68) becomes another byte;
# drop: the character at place 30 of every line is lost.
damage() {
  rm -rf "$4"; mkdir -p "$4"
  perl -e '
    my ($kind, $seed, $out, @files) = @ARGV; srand($seed);
    binmode STDOUT; local $/ = "\r\n";
    for my $f (@files) {
      open my $in, "<:raw", $f or die; (my $name = $f) =~ s|.*/||;
      open my $o, ">:raw", "$out/$name" or die;
      while (my $l = <$in>) {
        chomp $l;
        if (length($l) == 69 && $l !~ /^ (go|stop)_7\+/) {
          if ($kind eq "drop") { substr($l, 30, 1) = ""; }
          else { my $p = int(rand(69)); my $c = ord(substr($l, $p, 1));
                 substr($l, $p, 1) = chr(0x21 + ($c - 0x21 + 1 + int(rand(200))) % 0xDC); }
        }
        print $o "$l\r\n";
      }
    }' "$1" "$2" "$4" "$3"/input.p[0-9a-f][0-9a-f]
}
# wrong_lines DECODED ORIGINAL: 62-byte lines whose bytes differ from the
# original and are not a zero-filled missing line.
wrong_lines() {
  perl -e '
    open my $a, "<:raw", $ARGV[0] or die; open my $b, "<:raw", $ARGV[1] or die;
    my ($wrong, $missing) = (0, 0);
    while (read($b, my $y, 62)) { read($a, my $x, length $y);
      next if $x eq $y; if ($x eq ("\0" x length $y)) { $missing++ } else { $wrong++ } }
    print "$wrong wrong, $missing missing\n"' "$1" "$2"
}
repair_prepare() { rm -rf "$work/rep"; mkdir "$work/rep"; decode_prepare; }
repair_ours() { pinned sh -c 'cd "$1" && exec "$2" decode ../changed/input.p01 >/dev/null 2>&1' _ "$work/rep" "$codec" || true; }
repair_check() { [ -f "$work/rep/input.bin" ] || [ -f "$work/rep/input.7mf" ] || { echo "repair decode failed" >&2; exit 1; }; }
if want repair; then
  echo "== repair: decode of the largest set with one character changed in every code line vs the undamaged decode"
  damage change 14 "$work/set" "$work/changed"
  race repair damaged repair_ours undamaged decode_ours
  target "decode, one changed character in every line, time of undamaged" "$RATIO" 5
  for kind in change drop; do
    damage "$kind" 13 "$work/set" "$work/$kind-set"
    rm -rf "$work/$kind-out"; mkdir "$work/$kind-out"
    (cd "$work/$kind-out" && "$codec" decode "../$kind-set/input.p01" >/dev/null 2>&1) || true
    out=$work/$kind-out/input.bin; [ -f "$out" ] || out=$work/$kind-out/input.7mf
    label=changed; [ "$kind" = drop ] && label="dropped at place 30"
    echo "  one character $label in every code line: $(wrong_lines "$out" "$work/input.bin")"
  done
  if [ -x "$build/bench/decode_bench" ]; then
    echo "  decode_bench, code lines repaired per second:"
    pinned "$build/bench/decode_bench" --benchmark_filter='BM_Repair/kind:0/fault:[012]$' --benchmark_min_time=0.5 2>/dev/null |
      awk '/^BM_Repair/ {for (i = 1; i <= NF; i++) if ($i ~ /^items_per_second=/) {sub(/items_per_second=/, "", $i); print "   ", $1, $i}}' |
      tee "$work/repair.txt"
    while read -r name rate; do
      per_s=$(awk -v r="$rate" 'BEGIN {n = r + 0; if (r ~ /k/) n *= 1e3; if (r ~ /M/) n *= 1e6; printf "%.0f", n}')
      case $name in *fault:0) f=dropped ;; *fault:1) f=changed ;; *) f=doubled ;; esac
      target_min "repair of a $f character (decode_bench)" "$per_s" 1000000 " lines/s"
    done < "$work/repair.txt"
  fi
fi

# ---- morvi --------------------------------------------------------------
# Forward file of 500 messages, 47 MiB: 100 carry a file of 31744 bytes in
# one 7PLUS part, 400 are ordinary text messages of about 110 KB. The
# station uses DOS paths as an operator types them (C:\7PLUS\ for the host
# directory 7plus), so every lookup goes through the case-blind search.
# big_forward_file COUNT SETDIR > FWD: the first COUNT one-part files of
# SETDIR, each followed by 4 letters.
big_forward_file() {
  ls "$2" | grep '\.7pl$' | sort | sed -n "1,$1s|^|$2/|p" | LETTERS=4 forward_file -
}
# make_sets DIR COUNT SIZE [BLOCK]: COUNT random files FNN.BIN of SIZE bytes
# in DIR, each encoded there (BLOCK bytes a part; one part without).
make_sets() {
  local dir=$1 count=$2 size=$3 block=${4:-0}
  mkdir -p "$dir"
  # In groups of 500 a directory: the encoder looks its names up in the
  # directory it writes to, and one of 75000 names would make that the
  # cost of the setup. The parts are moved together afterwards.
  perl -e 'my ($dir, $count, $size) = @ARGV; my $w = length $count;
    open my $r, "<:raw", "/dev/urandom" or die;
    for my $i (1 .. $count) { read($r, my $b, $size) == $size or die;
      my $g = sprintf("%s/g%03d", $dir, int(($i - 1) / 500)); mkdir $g;
      open my $o, ">:raw", sprintf("%s/F%0*d.BIN", $g, $w, $i) or die; print $o $b; }' "$dir" "$count" "$size"
  ls -d "$dir"/g* | xargs -P 3 -n 1 sh -c 'cd "$2" && for f in *.BIN; do "$0" encode -b "$1" "$f" >/dev/null || exit 1; done' \
    "$codec" "$block"
  find "$dir" -mindepth 2 -type f -exec mv -t "$dir" {} +
  rmdir "$dir"/g*
}

if want morvi || want morvimem || want waiting; then
  mkdir -p "$work/mv"
  # An ordinary message body: lines of 79 characters.
  head -c 83000 /dev/urandom | base64 -w 79 | sed 's/$/\r/' > "$work/mv/text.txt"
fi
if want morvi; then
  make_sets "$work/mv/sets" 100 31744
  big_forward_file 100 "$work/mv/sets" > "$work/mv/big.fwd"
  fwd_prepare() {
    station "$work/mv/st"; cp "$work/mv/big.fwd" "$work/mv/st/7PDATA.FWD"
    rm -rf "$work/mv/fl"; mkdir -p "$work/mv/fl/7plus" "$work/mv/fl/decoded"; cp "$work/mv/big.fwd" "$work/mv/fl/7PDATA.FWD"
    rm -f "$work/mv/grep.out"
  }
  fwd_ours() { run_morvi "$work/mv/st"; }
  # The floor: the least I/O of the same run (bench/morvi_floor.cpp).
  fwd_floor() { pinned "$floor" "$work/mv/fl/7PDATA.FWD" "$work/mv/fl/7plus" "$work/mv/fl/decoded"; }
  # grep counts the messages into a file: with its output going to
  # /dev/null it stops at the first match.
  fwd_grep() { pinned sh -c 'exec grep -c "^SP " "$1" > "$2"' _ "$work/mv/big.fwd" "$work/mv/grep.out"; }
  morvi_ran() {
    [ ! -e "$work/mv/st/7PDATA.FWD" ] && [ "$(ls "$work/mv/st/decoded" | wc -l)" = 100 ] &&
      cmp -s "$work/mv/st/decoded/F100.BIN" "$work/mv/sets/F100.BIN" || { echo "morvi run failed" >&2; exit 1; }
  }
  floor_ran() {
    [ ! -e "$work/mv/fl/7PDATA.FWD" ] && [ "$(ls "$work/mv/fl/decoded" | wc -l)" = 100 ] &&
      [ -z "$(ls "$work/mv/fl/7plus")" ] || { echo "floor run failed" >&2; exit 1; }
  }
  grep_ran() { [ "$(cat "$work/mv/grep.out")" = 500 ] || { echo "grep counted wrong" >&2; exit 1; }; }
  fwd_check() { morvi_ran; floor_ran; }
  floor_prepare() { fwd_prepare; }
  floor_check() { floor_ran; grep_ran; }
  mgrep_prepare() { fwd_prepare; }
  mgrep_check() { morvi_ran; grep_ran; }
  fwd_prepare
  yardstick "the I/O floor of 500 messages" "$floor" "$work/mv/fl/7PDATA.FWD" "$work/mv/fl/7plus" "$work/mv/fl/decoded"
  yardstick "grep -c '^SP ' > file" sh -c 'exec grep -c "^SP " "$1" > "$2"' _ "$work/mv/big.fwd" "$work/mv/grep.out"
  fwd_prepare
  yardstick "morvi, 500 messages (for comparison)" env DOS_DRIVES="C=$work/mv/st" MORVI_HOME="$work/mv/st/home" MORVI_LOCK_WAIT=0 \
    sh -c 'cd "$1" && exec "$2" "C:\\7PDATA.FWD" >/dev/null' _ "$work/mv/st" "$morvi"
  echo "== morvi: forward file of 500 messages ($(stat -c %s "$work/mv/big.fwd") bytes, 100 files) vs the I/O floor"
  race fwd morvi fwd_ours floor fwd_floor
  row "morvi, 500 messages, time of the I/O-floor replay" "${RATIO}x" "at most 1.5x" "$(at_most "$RATIO" 1.5)"
  echo "== the I/O floor vs grep -c '^SP ' into a file (how far the floor is above reading the file)"
  race floor floor fwd_floor grep fwd_grep
  echo "== morvi vs grep -c '^SP ' into a file"
  race mgrep morvi fwd_ours grep fwd_grep
fi

# ---- morvi beside waiting files -------------------------------------------
# Waiting sets as morvi stores them: 2500 (and 25000) files of three parts,
# of which parts 1 and 3 came; one morvi run stores them, with their message
# headers, in the 7PLUS directory. Then 5 messages (one file of 5 parts)
# with the 5000 (50000) waiting parts, and with an empty directory.
if want waiting; then
  make_sets "$work/mv/wsets" 25000 3720 1240
  # Stored by morvi itself in batches of 500 sets, each batch in a station
  # of its own (one scan of 50 000 messages into a single directory costs
  # minutes), then moved together into the station's 7PLUS directory.
  store_batch() {  # store_batch B DEST: sets 500 B + 1 .. 500 B + 500 into DEST
    local s="$work/mv/batch$1"
    station "$s"
    seq -f '%05g' $(($1 * 500 + 1)) $(($1 * 500 + 500)) |
      sed "s|.*|$work/mv/wsets/f&.p01\n$work/mv/wsets/f&.p03|" | forward_file - > "$s/7PDATA.FWD"
    (cd "$s" && DOS_DRIVES="C=$s" MORVI_HOME="$s/home" MORVI_LOCK_WAIT=0 LANG=C "$morvi" 'C:\7PDATA.FWD' >/dev/null) || true
    find "$s/7plus" -type f -exec mv -t "$2" {} +
    rm -rf "$s"
  }
  station "$work/mv/w25000"
  for b in $(seq 0 49); do
    store_batch "$b" "$work/mv/w25000/7plus" &
    if [ $((b % 3)) = 2 ]; then wait; fi
  done
  wait
  station "$work/mv/w2500"
  find "$work/mv/w25000/7plus" -type f -name 'F0[01]*' -exec cp -p -t "$work/mv/w2500/7plus" {} +
  find "$work/mv/w25000/7plus" -type f -name 'F02[0-4]*' -exec cp -p -t "$work/mv/w2500/7plus" {} +
  find "$work/mv/w25000/7plus" -type f -name 'F02500.*' -exec cp -p -t "$work/mv/w2500/7plus" {} +
  for n in 2500 25000; do
    have=$(ls "$work/mv/w$n/7plus" | wc -l)
    [ "$have" = $((2 * n)) ] || { echo "morvi stored $have waiting parts, not $((2 * n))" >&2; exit 1; }
  done
  mkdir -p "$work/mv/small"
  head -c $((5 * 4960)) /dev/urandom > "$work/mv/small/F001.BIN"
  (cd "$work/mv/small" && "$codec" encode -b 4960 F001.BIN >/dev/null)
  forward_file "$work/mv/small"/f001.p0[1-5] > "$work/mv/small.fwd"
  station "$work/mv/empty"
  beside_prepare() {
    for s in empty w2500 w25000; do
      rm -rf "$work/mv/$s/decoded"/* "$work/mv/$s/MAIL.IN"; cp "$work/mv/small.fwd" "$work/mv/$s/7PDATA.FWD"
    done
  }
  beside_5000() { run_morvi "$work/mv/w2500"; }
  beside_50000() { run_morvi "$work/mv/w25000"; }
  beside_empty() { run_morvi "$work/mv/empty"; }
  beside_check() {
    for s in empty w2500 w25000; do
      [ -e "$work/mv/$s/7PDATA.FWD" ] && continue  # not run this round
      cmp -s "$work/mv/$s/decoded/F001.BIN" "$work/mv/small/F001.BIN" || { echo "morvi run failed ($s)" >&2; exit 1; }
    done
    [ "$(ls "$work/mv/w2500/7plus" | wc -l)" = 5000 ] && [ "$(ls "$work/mv/w25000/7plus" | wc -l)" = 50000 ] ||
      { echo "waiting files changed" >&2; exit 1; }
  }
  beside_prepare
  yardstick "morvi, 5 messages, empty 7PLUS directory" env DOS_DRIVES="C=$work/mv/empty" MORVI_HOME="$work/mv/empty/home" MORVI_LOCK_WAIT=0 \
    sh -c 'cd "$1" && exec "$2" "C:\\7PDATA.FWD" >/dev/null' _ "$work/mv/empty" "$morvi"
  echo "== morvi: 5 messages beside 5000 waiting parts vs with an empty 7PLUS directory"
  race beside "5000 waiting" beside_5000 empty beside_empty
  row "morvi, 5 messages beside 5000 waiting files, time with an empty directory" "${RATIO}x" "at most 3x" "$(at_most "$RATIO" 3)"
  echo "== morvi: 5 messages beside 50000 waiting parts vs with an empty 7PLUS directory"
  race beside "50000 waiting" beside_50000 empty beside_empty
  r50=$RATIO
  beside_prepare
  peak50=$(run_morvi "$work/mv/w25000" /usr/bin/time -f '%M' -o "$work/mv/peak" && tail -1 "$work/mv/peak")
  echo "  peak resident size beside 50000 waiting parts: $peak50 KiB"
  v=$(at_most "$r50" 25); [ "$peak50" -le 8192 ] || v="NOT MET"
  row "morvi, the same beside 50 000 waiting files" "${r50}x, $((peak50 / 1024)).$(( (peak50 % 1024) * 10 / 1024 )) MiB" "at most 25x, 8 MiB" "$v"

  # What the station waits for, beside the same 5000 parts: --status reads
  # the directory and a header of each set, and must answer within the time
  # of the run itself.
  status_prepare() { beside_prepare; }
  status_ours() {
    (cd "$work/mv/w2500" && DOS_DRIVES="C=$work/mv/w2500" MORVI_HOME="$work/mv/w2500/home" LANG=C \
      taskset -c "$cpu" "$morvi" --status >/dev/null)
  }
  status_check() { beside_check; }
  echo "== morvi --status beside 5000 waiting parts vs a run beside them"
  race status "--status" status_ours run beside_5000
  target "morvi --status beside 5000 waiting parts, time of the run" "$RATIO" 1
fi

# ---- morvi's peak memory with the size of the run --------------------------
# Forward files of 1x and 16x the 500 messages (100 and 1600 files delivered).
if want morvimem && command -v /usr/bin/time >/dev/null; then
  make_sets "$work/mv/msets" 1600 31744
  declare -A mpeak
  for n in 1 16; do
    station "$work/mv/m$n"
    big_forward_file $((100 * n)) "$work/mv/msets" > "$work/mv/m$n/7PDATA.FWD"
    sync
    mpeak[$n]=$(run_morvi "$work/mv/m$n" /usr/bin/time -f '%M' -o "$work/mv/peak" && tail -1 "$work/mv/peak")
    [ "$(ls "$work/mv/m$n/decoded" | wc -l)" = $((100 * n)) ] || { echo "morvi ($n x) did not deliver every file" >&2; exit 1; }
    rm -rf "$work/mv/m$n"
  done
  echo "  morvi peak resident size: ${mpeak[1]} KiB (500 messages), ${mpeak[16]} KiB (8000 messages)"
  growth=$(awk -v a="${mpeak[16]}" -v b="${mpeak[1]}" 'BEGIN {printf "%.3f", a / b}')
  row "morvi peak memory, forward files of 1x and 16x the 500-message file" \
    "$((mpeak[1] / 1024)).$(( (mpeak[1] % 1024) * 10 / 1024 )) / $((mpeak[16] / 1024)).$(( (mpeak[16] % 1024) * 10 / 1024 )) MiB (${growth}x)" \
    "equal within 5 %" "$(at_most "$growth" 1.05)"
fi

# ---- quorb's finder and the selector's first screen --------------------------
# A tree of 10 101 directories (100 of 100 subdirectories) and 200 000 files
# (20 in each of the 10 000 leaves); a directory of 50 000 files. The finder
# walks drive C: for a mask nothing matches; the selector lists the
# directory once (screens_bench, the headless PC answering Esc).
if want finder || want selector; then
  perl -e 'my $t = shift; mkdir $t;
    for my $i (0 .. 99) { mkdir sprintf("%s/d%03d", $t, $i);
      for my $j (0 .. 99) { my $d = sprintf("%s/d%03d/s%03d", $t, $i, $j); mkdir $d;
        for my $k (0 .. 19) { open my $o, ">", sprintf("%s/f%02d.txt", $d, $k) or die; } } }' "$work/tree"
  perl -e 'my $d = shift; mkdir $d; for my $k (0 .. 49999) { open my $o, ">", sprintf("%s/file%05d.txt", $d, $k) or die; }' "$work/flat"
fi
if want finder; then
  finder_prepare() { rm -f "$work/finder.out" "$work/find.out"; }
  finder_ours() { pinned sh -c 'exec "$1" find "$2" "C:\\*.ZZZ" > "$3"' _ "$screens" "$work/tree" "$work/finder.out"; }
  finder_peer() { pinned sh -c 'exec find "$1" -iname "*.zzz" > "$2"' _ "$work/tree" "$work/find.out"; }
  finder_check() { [ -e "$work/finder.out" ] && [ ! -s "$work/find.out" ] || { echo "finder run failed" >&2; exit 1; }; }
  yardstick "find -iname '*.zzz' of the tree" sh -c 'exec find "$1" -iname "*.zzz" > "$2"' _ "$work/tree" "$work/find.out"
  yardstick "the finder (for comparison)" sh -c 'exec "$1" find "$2" "C:\\*.ZZZ" > "$3"' _ "$screens" "$work/tree" "$work/finder.out"
  echo "== quorb's finder over 200 000 files in 10 101 directories vs find -iname"
  race finder finder finder_ours find finder_peer
  row "quorb finder, 200 000 files in 10 000 directories, time of find -iname" "${RATIO}x" "at most 1.5x" "$(at_most "$RATIO" 1.5)"
fi
if want selector; then
  selector_prepare() { rm -f "$work/selector.out" "$work/ls.out"; }
  selector_ours() { pinned sh -c 'exec "$1" select "$2" > "$3"' _ "$screens" "$work/flat" "$work/selector.out"; }
  selector_peer() { pinned sh -c 'exec ls -U "$1" > "$2"' _ "$work/flat" "$work/ls.out"; }
  selector_check() {
    grep -q 'FILE' "$work/selector.out" && [ "$(wc -l < "$work/ls.out")" = 50000 ] || { echo "selector run failed" >&2; exit 1; }
  }
  yardstick "ls -U of 50 000 files" sh -c 'exec ls -U "$1" > "$2"' _ "$work/flat" "$work/ls.out"
  yardstick "the selector's first screen (for comparison)" sh -c 'exec "$1" select "$2" > "$3"' _ "$screens" "$work/flat" "$work/selector.out"
  echo "== the selector's first screen of a 50 000-file directory vs ls -U"
  race selector selector selector_ours "ls -U" selector_peer
  row "the selector's first screen of 50 000 entries, time of ls -U" "${RATIO}x" "at most 1.0x" "$(at_most "$RATIO" 1.0)"
fi

# ---- multicopy -------------------------------------------------------------
# A bulletin of 1 MB (76-character base64 lines) to 50 recipients, on disk;
# the yardstick is cat of the import file multicopy writes.
if want multicopy; then
  mkdir -p "$work/mc"
  { printf 'SP ALL < DL9AAA\r\nBulletin\r\n'
    for i in $(seq 1 50); do printf 'SP DL%dABC @ DB0XYZ.#BAY.DEU.EU\r\n' "$i"; done
    printf -- '----\r\n'; head -c 780000 /dev/urandom | base64 -w 76 | sed 's/$/\r/'; } > "$work/mc/MSG.TXT"
  (cd "$work/mc" && "$multicopy" MSG.TXT && mv TSTHWIN.IN copies.ref)
  mc_prepare() { rm -f "$work/mc/TSTHWIN.IN" "$work/mc/cat.out"; }
  mc_ours() { pinned sh -c 'cd "$1" && exec "$2" MSG.TXT' _ "$work/mc" "$multicopy"; }
  mc_peer() { pinned sh -c 'exec cat "$1" > "$2"' _ "$work/mc/copies.ref" "$work/mc/cat.out"; }
  mc_check() {
    cmp -s "$work/mc/TSTHWIN.IN" "$work/mc/copies.ref" && cmp -s "$work/mc/cat.out" "$work/mc/copies.ref" ||
      { echo "multicopy run failed" >&2; exit 1; }
  }
  mc_prepare
  yardstick "cat of the 50 copies ($(stat -c %s "$work/mc/copies.ref") bytes)" sh -c 'exec cat "$1" > "$2"' _ "$work/mc/copies.ref" "$work/mc/cat.out"
  yardstick "multicopy (for comparison)" sh -c 'cd "$1" && exec "$2" MSG.TXT' _ "$work/mc" "$multicopy"
  echo "== multicopy: 1 MB to 50 recipients vs cat of its output"
  race mc multicopy mc_ours cat mc_peer
  row "multicopy, 1 MB to 50 recipients, time of cat of the output" "${RATIO}x" "at most 2x" "$(at_most "$RATIO" 2)"
fi

echo
echo "== the speed issue's table: work | now | target | verdict"
printf '%s\n' "${rows[@]}"
echo
echo "== other targets"
printf '%s\n' "${verdicts[@]}"
