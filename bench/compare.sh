#!/usr/bin/env bash
# Times the programs against their yardsticks on the same data, in one run,
# single-threaded: interleaved rounds, medians of the per-round time ratios,
# and a verdict for every target.
#   bench/compare.sh [BUILD_DIR] [ROUNDS]
# Environment: BENCH_CPU (the core every timed command is pinned to,
# default 0), BENCH_ONLY (space-separated rounds to run: encode memory
# decode repair morvi; default all).
#
# Codec rounds use the largest file the format carries: 255 parts of 512
# lines, 8094720 bytes (7.7 MiB; 8 MiB would need 265 parts). Every output
# goes to a file on the same file system as the yardstick's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
rounds=${2:-15}
cpu=${BENCH_CPU:-0}
only=${BENCH_ONLY:-encode memory decode repair morvi}
codec="$build/tools/7pcodec"
morvi="$build/autodecoder/morvi"
multicopy="$build/multicopy/multicopy"
for p in "$codec" "$morvi" "$multicopy"; do [ -x "$p" ] || { echo "no $p; build first" >&2; exit 1; }; done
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
  target "encode over an existing set, time of a fresh one" "$RATIO" 1.0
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
forward_file() {  # forward_file PARTS... > FWD: one message per part
  local p i=0
  for p in "$@"; do
    i=$((i + 1))
    printf 'SP DL1ABC @ DB0XYZ.#BAY.DEU.EU < DL9AAA\r\n%s %d\r\nR:261224/0700Z @:DB0XYZ.#BAY.DEU.EU\r\n\r\n' "$(basename "$p")" "$i"
    cat "$p"
    printf '/EX\r\n'
  done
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
  target "decode, time of base64 -d" "$RATIO" 0.6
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
if want morvi; then
  mkdir -p "$work/mv/sets"
  for i in $(seq -w 1 100); do
    head -c 31744 /dev/urandom > "$work/mv/sets/F$i.BIN"
  done
  (cd "$work/mv/sets" && for f in F*.BIN; do "$codec" encode "$f" >/dev/null; done)
  # An ordinary message body: lines of 79 characters.
  head -c 83000 /dev/urandom | base64 -w 79 | sed 's/$/\r/' > "$work/mv/text.txt"
  for i in $(seq -w 1 100); do
    forward_file "$work/mv/sets/f$i.7pl"
    for k in 1 2 3 4; do
      printf 'SP DL1ABC @ DB0XYZ.#BAY.DEU.EU < DL9AAA\r\nLetter %s-%d\r\nR:261224/0700Z @:DB0XYZ.#BAY.DEU.EU\r\n\r\n' "$i" "$k"
      cat "$work/mv/text.txt"
      printf '/EX\r\n'
    done
  done > "$work/mv/big.fwd"
  fwd_prepare() { station "$work/mv/st"; cp "$work/mv/big.fwd" "$work/mv/st/7PDATA.FWD"; }
  fwd_ours() { run_morvi "$work/mv/st"; }
  fwd_peer() { pinned sh -c 'exec grep -c "^SP " "$1" >/dev/null' _ "$work/mv/big.fwd"; }
  fwd_check() {
    [ ! -e "$work/mv/st/7PDATA.FWD" ] && [ "$(ls "$work/mv/st/decoded" | wc -l)" = 100 ] &&
      cmp -s "$work/mv/st/decoded/F100.BIN" "$work/mv/sets/F100.BIN" || { echo "morvi run failed" >&2; exit 1; }
  }
  echo "== morvi: forward file of $(grep -c '^SP ' "$work/mv/big.fwd") messages ($(stat -c %s "$work/mv/big.fwd") bytes, 100 files) vs grep -c '^SP '"
  race fwd morvi fwd_ours grep fwd_peer
  target "morvi, 500 messages, time of grep -c '^SP '" "$RATIO" 3

  # 5 messages (one file of 5 parts) with an empty 7PLUS directory and beside
  # 5000 waiting files: second parts of sets whose first part never came.
  mkdir -p "$work/mv/small"
  head -c $((5 * 4960)) /dev/urandom > "$work/mv/small/F001.BIN"
  (cd "$work/mv/small" && "$codec" encode -b 4960 F001.BIN >/dev/null)
  head -c 300 /dev/urandom > "$work/mv/W.BIN"
  (cd "$work/mv" && "$codec" encode -b 248 W.BIN >/dev/null)
  forward_file "$work/mv/small"/f001.p0[1-5] > "$work/mv/small.fwd"
  station "$work/mv/full"
  for i in $(seq -w 1 5000); do cp "$work/mv/w.p02" "$work/mv/full/7plus/W$i.P02"; done
  station "$work/mv/empty"
  beside_prepare() {
    for s in empty full; do
      rm -rf "$work/mv/$s/decoded"/* "$work/mv/$s/MAIL.IN"; cp "$work/mv/small.fwd" "$work/mv/$s/7PDATA.FWD"
    done
  }
  beside_full() { run_morvi "$work/mv/full"; }
  beside_empty() { run_morvi "$work/mv/empty"; }
  beside_check() {
    for s in empty full; do
      cmp -s "$work/mv/$s/decoded/F001.BIN" "$work/mv/small/F001.BIN" || { echo "morvi run failed ($s)" >&2; exit 1; }
    done
    [ "$(ls "$work/mv/full/7plus" | wc -l)" = 5000 ] || { echo "waiting files changed" >&2; exit 1; }
  }
  echo "== morvi: 5 messages beside 5000 waiting files vs with an empty 7PLUS directory"
  race beside "5000 waiting" beside_full empty beside_empty
  target "morvi beside 5000 waiting files, time with an empty dir" "$RATIO" 2

  # What the station waits for, beside the same 5000 files: --status reads
  # the directory and a header of each set, and must answer within the time
  # of the run itself.
  status_prepare() { beside_prepare; }
  status_ours() {
    (cd "$work/mv/full" && DOS_DRIVES="C=$work/mv/full" MORVI_HOME="$work/mv/full/home" LANG=C \
      taskset -c "$cpu" "$morvi" --status >/dev/null)
  }
  status_check() {
    [ "$(ls "$work/mv/full/7plus" | wc -l)" = 5000 ] || { echo "waiting files changed" >&2; exit 1; }
  }
  echo "== morvi --status beside 5000 waiting files vs a run beside them"
  race status "--status" status_ours run beside_full
  target "morvi --status beside 5000 waiting files, time of the run" "$RATIO" 1
fi

echo
echo "== targets"
printf '%s\n' "${verdicts[@]}"
