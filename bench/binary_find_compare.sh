#!/usr/bin/env bash
# Times the binary view's find-next over a whole 1 GiB file against `corvela scan` of the same
# file, for a content the file does not hold (both read it to the end).
#
#   BENCH=build-rel/bench/binary_find_bench CORVELA=build-rel/src/cli/corvela \
#     bench/binary_find_compare.sh
#
# Uses the file of scan_compare.sh (made by it when missing). Environment: WORK (default
# /tmp/corvela-scan-compare), RUNS (default 7).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${BENCH:-$root/build/bench/binary_find_bench}"
corvela="${CORVELA:-$root/build/src/cli/corvela}"
work="${WORK:-/tmp/corvela-scan-compare}"
runs="${RUNS:-7}"
absent="XyzzyQuokka43"
file="$work/tree/big.txt"

[ -x "$bench" ] || { echo "no binary_find_bench at $bench (set BENCH)" >&2; exit 2; }
[ -x "$corvela" ] || { echo "no corvela program at $corvela (set CORVELA)" >&2; exit 2; }
if [ ! -f "$file" ]; then
  WORK="$work" CORVELA="$corvela" RUNS=1 "$root/bench/scan_compare.sh" >/dev/null
fi

cat "$file" >/dev/null  # warm the page cache
find_times=""
scan_times=""
for ((r = 0; r < runs; r++)); do
  start=$(date +%s%N)
  "$bench" -e "$absent" "$file" >"$work/out.find" 2>/dev/null || true
  mid=$(date +%s%N)
  "$corvela" scan -e "$absent" "$file" >"$work/out.scan" || true  # no hit: status 1
  end=$(date +%s%N)
  find_times+="$(((mid - start) / 1000)) "
  scan_times+="$(((end - mid) / 1000)) "
done
grep -qx "$file=-1" "$work/out.find" || { echo "find: $(cat "$work/out.find")" >&2; exit 1; }
grep -qx "$file=-1" "$work/out.scan" || { echo "scan: $(cat "$work/out.scan")" >&2; exit 1; }

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
find_us=$(echo "$find_times" | median)
scan_us=$(echo "$scan_times" | median)
awk -v f="$find_us" -v s="$scan_us" -v n="$runs" 'BEGIN {
  printf "binary find-next %8.3f s\ncorvela scan     %8.3f s\nratio            %8.2f   (median of %d alternating runs, warm cache)\n",
         f / 1e6, s / 1e6, f / s, n }'
