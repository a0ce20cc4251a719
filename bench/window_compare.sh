#!/usr/bin/env bash
# A search started from the window against the same search by the command, on one folder.
#
#   bench/window_compare.sh FOLDER [TEXT]
#
# The window's side is `result_view_bench search FOLDER TEXT`: the Start button pressed in the
# main window with fresh settings, timed inside the process from the press to the view's beep
# once every row is shown (the window program's own start-up is not counted: it is already up
# when a user presses Start). The command's side is `corvela search --encoding auto` (fresh
# settings tick "文字コード自動", so both search every encoding), timed as a whole process.
# Environment: BUILD (the Release build with CORVELA_BENCH=ON; default build-release), RUNS
# (rounds, default 21), SEARCHES (searches in each window process, default 1: the first search
# after the start, which loads fonts and the like; with more, the last one is timed), OTHER (a
# second result_view_bench to time in the same rounds, for a before/after comparison), IDLE
# (milliseconds the window program idles before Start, as while a user types the text; default
# 500, 0 presses Start at once, before the program has done anything ahead). The two
# or three commands alternate within each round; the report gives each one's median and the
# median of the per-round ratios.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

build="${BUILD:-$bench_root/build-release}"
runs="${RUNS:-21}"
searches="${SEARCHES:-1}"
idle="${IDLE:-500}"
more=()
[ "$idle" = 0 ] || more+=(--idle "$idle")
[ "$searches" = 1 ] || more+=(--searches "$searches")
[ $# -ge 1 ] || { echo "usage: $0 FOLDER [TEXT]" >&2; exit 2; }
folder="$1"
text="${2:-XyzzyQuokka42}"
window="$build/bench/result_view_bench"
corvela="$build/src/cli/corvela"
need_program result_view_bench "$window" "configure the build with -DCORVELA_BENCH=ON"
need_program corvela "$corvela" "set BUILD"
[ -z "${OTHER:-}" ] || need_program "the other result_view_bench" "$OTHER" "set OTHER"
need_tools awk sort date

# The time the window bench prints for its search, in seconds.
window_time() {
  "$1" search "$folder" "$text" "${more[@]}" 2>/dev/null | awk '/Start to every row shown/ {print $(NF - 1)}'
}

rounds="$(mktemp)"
trap 'rm -f "$rounds"' EXIT
printf '%s rounds, search %s in each window process after %s ms, %s cores, load %s\n' "$runs" \
  "$searches" "$idle" "$(nproc)" "$(load_now)"
for _ in $(seq "$runs"); do
  w="$(window_time "$window")"
  o="$w"
  [ -z "${OTHER:-}" ] || o="$(window_time "$OTHER")"
  start="$(now)"
  "$corvela" search --encoding auto -e "$text" "$folder" >/dev/null 2>&1 || true
  end="$(now)"
  if [ -z "$w" ] || [ -z "$o" ]; then
    echo "the window bench printed no time" >&2
    exit 2
  fi
  awk -v w="$w" -v o="$o" -v a="$start" -v b="$end" \
    'BEGIN {c = b - a; printf "%.4f %.4f %.4f %.4f %.4f\n", w, o, c, w / c, w / o}' >>"$rounds"
done
column_median() { awk -v k="$1" '{print $k}' "$rounds" | median; }
printf 'window      %.3f s\n' "$(column_median 1)"
printf 'command     %.3f s\n' "$(column_median 3)"
printf 'window / command, median of the rounds: %.3f\n' "$(column_median 4)"
if [ -n "${OTHER:-}" ]; then
  printf 'other window %.3f s; window / other, median of the rounds: %.3f\n' \
    "$(column_median 2)" "$(column_median 5)"
fi
