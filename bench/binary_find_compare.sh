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
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

bench="${BENCH:-$bench_root/build/bench/binary_find_bench}"
corvela="${CORVELA:-$bench_root/build/src/cli/corvela}"
work="${WORK:-/tmp/corvela-scan-compare}"
runs="${RUNS:-7}"
absent="XyzzyQuokka43"
file="$work/tree/big.txt"

need_program binary_find_bench "$bench" "set BENCH"
need_program corvela "$corvela" "set CORVELA"
need_tools /usr/bin/time
if [ ! -f "$file" ]; then
  WORK="$work" CORVELA="$corvela" RUNS=1 "$bench_root/bench/scan_compare.sh" >/dev/null
fi

cat "$file" >/dev/null  # warm the page cache
: >"$work/times"
for ((r = 0; r < runs; r++)); do
  timed_run find "$work/times" "$work/out.find" "$bench" -e "$absent" "$file"
  timed_run scan "$work/times" "$work/out.scan" "$corvela" scan --encoding cp932 -e "$absent" "$file"  # no hit: status 1
done
grep -qx "$file=-1" "$work/out.find" || { echo "find: $(cat "$work/out.find")" >&2; exit 1; }
grep -qx "$file=-1" "$work/out.scan" || { echo "scan: $(cat "$work/out.scan")" >&2; exit 1; }

find_s="$(median_of find "$work/times")"
scan_s="$(median_of scan "$work/times")"
printf 'binary find-next %8.3f s\ncorvela scan     %8.3f s\nratio            %8s   (median of %d alternating runs, warm cache, load %s)\n' \
  "$find_s" "$scan_s" "$(ratio "$find_s" "$scan_s")" "$runs" "$(load_now)"
