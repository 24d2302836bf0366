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
rounds=${2:-7}
codec="$build/tools/7pcodec"
[ -x "$codec" ] || { echo "no $codec; build first" >&2; exit 1; }
size=8094720

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$size" /dev/urandom > "$work/input.bin"
base64 "$work/input.bin" > "$work/input.b64"

now() { date +%s%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
mbps() { awk -v b="$1" -v ns="$2" 'BEGIN {printf "%.1f", b / 1e6 / (ns / 1e9)}'; }

# Peak resident size of one encoding run, in KiB.
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }

echo "== encode: 7pcodec encode vs base64 ($size bytes, $rounds rounds)"
ratios=(); enc_ns=()
for r in $(seq "$rounds"); do
  rm -rf "$work/enc"; mkdir "$work/enc"
  t0=$(now); (cd "$work/enc" && taskset -c 0 "$codec" encode ../input.bin >/dev/null); t1=$(now)
  taskset -c 0 base64 "$work/input.bin" > "$work/out.b64"; t2=$(now)
  e=$((t1 - t0)); b=$((t2 - t1))
  enc_ns+=("$e")
  ratios+=("$(awk -v e="$e" -v b="$b" 'BEGIN {printf "%.3f", b / e}')")
  echo "  round $r: 7pcodec $(mbps $size $e) MB/s, base64 $(mbps $size $b) MB/s"
done
enc_med=$(printf '%s\n' "${enc_ns[@]}" | median)
echo "encode: $(mbps $size "$enc_med") MB/s of input (median); ratio to base64: $(printf '%s\n' "${ratios[@]}" | median)"

if command -v /usr/bin/time >/dev/null; then
  head -c 81920 /dev/urandom > "$work/small.bin"
  rm -rf "$work/enc"; mkdir "$work/enc"
  small=$(cd "$work/enc" && peak_kib "$codec" encode ../small.bin)
  rm -rf "$work/enc"; mkdir "$work/enc"
  large=$(cd "$work/enc" && peak_kib "$codec" encode ../input.bin)
  echo "peak resident size: 80 KiB file ${small} KiB, $size-byte file ${large} KiB"
fi

echo "== decode: 7pcodec decode vs base64 -d ($size bytes, $rounds rounds)"
# Both write the decoded file to disk; MB/s are of decoded output.
mkdir "$work/set"
(cd "$work/set" && "$codec" encode ../input.bin >/dev/null)
ratios=(); dec_ns=()
for r in $(seq "$rounds"); do
  rm -rf "$work/dec"; mkdir "$work/dec"
  t0=$(now); (cd "$work/dec" && taskset -c 0 "$codec" decode ../set/input.p01 >/dev/null); t1=$(now)
  taskset -c 0 base64 -d "$work/input.b64" >"$work/b64.out"; t2=$(now)
  cmp -s "$work/dec/input.bin" "$work/input.bin" || { echo "decoded file differs" >&2; exit 1; }
  d=$((t1 - t0)); b=$((t2 - t1))
  dec_ns+=("$d")
  ratios+=("$(awk -v d="$d" -v b="$b" 'BEGIN {printf "%.3f", b / d}')")
  echo "  round $r: 7pcodec $(mbps $size $d) MB/s, base64 -d $(mbps $size $b) MB/s"
done
dec_med=$(printf '%s\n' "${dec_ns[@]}" | median)
echo "decode: $(mbps $size "$dec_med") MB/s of output (median); ratio to base64 -d: $(printf '%s\n' "${ratios[@]}" | median)"
