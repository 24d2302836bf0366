#!/usr/bin/env bash
# Times the codec against base64 on the same data, in one run, single-threaded
# (both write their output to a file on the same file system):
# interleaved rounds, the median of the per-round throughput ratios.
#   bench/compare.sh [BUILD_DIR] [ROUNDS]
# The file is the largest one the format carries: 255 parts of 512 lines,
# 8094720 bytes (7.7 MiB; 8 MiB would need 265 parts).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
rounds=${2:-15}
codec="$build/tools/7pcodec"
[ -x "$codec" ] || { echo "no $codec; build first" >&2; exit 1; }
size=8094720

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$size" /dev/urandom > "$work/input.bin"
base64 "$work/input.bin" > "$work/input.b64"

# Clock readings without a fork, in nanoseconds (bash 5's EPOCHREALTIME),
# so that starting a clock program does not land in the timings.
now_ns() { local t=${EPOCHREALTIME/[.,]/}; NOW=$((10#$t * 1000)); }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
mbps() { awk -v b="$1" -v ns="$2" 'BEGIN {printf "%.1f", b / 1e6 / (ns / 1e9)}'; }

# Peak resident size of one encoding run, in KiB.
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }

# race WHAT PEER OURS THEIRS: interleaved rounds of two commands (shell
# functions), pinned to one core; WHAT_prepare runs before and WHAT_check
# after each round, outside the timing. Prints each round, then our median
# MB/s and the median of the per-round ratios (their time / our time).
race() {
  local what=$1 peer=$2 ours=$3 theirs=$4 r t0 t1 t2 a b
  local ratios=() ours_ns=()
  for r in $(seq "$rounds"); do
    "${what}_prepare"
    sync  # the previous round's writes do not land in this one
    now_ns; t0=$NOW; $ours; now_ns; t1=$NOW; $theirs; now_ns; t2=$NOW
    "${what}_check"
    a=$((t1 - t0)); b=$((t2 - t1))
    ours_ns+=("$a")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b / a}')")
    echo "  round $r: 7pcodec $(mbps $size $a) MB/s, $peer $(mbps $size $b) MB/s"
  done
  echo "$what: $(mbps $size "$(printf '%s\n' "${ours_ns[@]}" | median)") MB/s (median); ratio to $peer: $(printf '%s\n' "${ratios[@]}" | median)"
}

encode_prepare() { rm -rf "$work/enc" "$work/out.b64"; mkdir "$work/enc"; }
# Each command runs the same way: one pinned shell that execs the program.
encode_ours() { taskset -c 0 sh -c 'cd "$1" && exec "$2" encode ../input.bin >/dev/null' _ "$work/enc" "$codec"; }
encode_peer() { taskset -c 0 sh -c 'exec base64 "$1" > "$2"' _ "$work/input.bin" "$work/out.b64"; }
encode_check() { [ -f "$work/enc/input.pff" ] || { echo "encoding failed" >&2; exit 1; }; }
decode_prepare() { rm -rf "$work/dec" "$work/b64.out"; mkdir "$work/dec"; }
decode_ours() { taskset -c 0 sh -c 'cd "$1" && exec "$2" decode ../set/input.p01 >/dev/null' _ "$work/dec" "$codec"; }
decode_peer() { taskset -c 0 sh -c 'exec base64 -d "$1" > "$2"' _ "$work/input.b64" "$work/b64.out"; }
decode_check() { cmp -s "$work/dec/input.bin" "$work/input.bin" || { echo "decoded file differs" >&2; exit 1; }; }

echo "== encode: 7pcodec encode vs base64 ($size bytes, $rounds rounds; MB/s of input)"
race encode base64 encode_ours encode_peer

if command -v /usr/bin/time >/dev/null; then
  head -c 81920 /dev/urandom > "$work/small.bin"
  rm -rf "$work/enc"; mkdir "$work/enc"
  small=$(cd "$work/enc" && peak_kib "$codec" encode ../small.bin)
  rm -rf "$work/enc"; mkdir "$work/enc"
  large=$(cd "$work/enc" && peak_kib "$codec" encode ../input.bin)
  echo "peak resident size: 80 KiB file ${small} KiB, $size-byte file ${large} KiB"
fi

echo "== decode: 7pcodec decode vs base64 -d ($size bytes, $rounds rounds; MB/s of output)"
# Both write the decoded file to disk.
mkdir "$work/set"
(cd "$work/set" && "$codec" encode ../input.bin >/dev/null)
race decode "base64 -d" decode_ours decode_peer
