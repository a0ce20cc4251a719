#!/usr/bin/env bash
# Times `corvela search` beside ripgrep and find on very large trees of small files, and reports
# each command's peak memory.
#
#   bench/scale_compare.sh TREE...
#
# Make the trees with the shared corpus generator first, for example
#   python3 ../shared/bench/make_corpus.py --out /tmp/scale-100000 --files 100000 --size-mb 200
# Environment: CORVELA (the program; default build-release/src/cli/corvela), RUNS (timed runs
# per command, default 3), COLD=1 (drop the page cache before every timed run; needs root).
# Per tree, the commands run in alternation (A B C D A B C D ...); the table gives each one's
# median wall time and its largest peak resident memory, then ours over ripgrep.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corvela="${CORVELA:-$bench_root/build-release/src/cli/corvela}"
runs="${RUNS:-3}"
cores="$(nproc)"
needle=XyzzyQuokka42

[ $# -gt 0 ] || { echo "usage: $0 TREE..." >&2; exit 2; }
need_program corvela "$corvela" "set CORVELA"
need_tools rg find /usr/bin/time
cold_cache_check

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Commands are split into words as they stand: no glob expansion anywhere in this script.
set -f

printf '%s runs each, %s cores, load %s, %s page cache\n\n' "$runs" "$cores" "$(load_now)" "$(cache_state)"
printf '%-28s %-12s %9s %10s\n' tree command median "peak MiB"
for tree in "$@"; do
  tree="$(cd "$tree" && pwd)"
  files="$(find "$tree" -type f | wc -l)"
  cmds=(
    "ours|$corvela search --encoding cp932 --hidden --options --case -e $needle $tree"
    "rg|rg -uuu -E none -l -F -j$cores $needle $tree"
    "ours-walk|$corvela search --hidden --options --name .txt $tree"
    "find|find $tree -type f -name *.txt*"
  )
  : >"$work/times"
  alternate_runs "$runs" "$work/times" "$work/out" "${cmds[@]}"
  for c in "${cmds[@]}"; do
    name="${c%%|*}"
    printf '%-28s %-12s %8.3fs %10s\n' "$(basename "$tree") ($files files)" "$name" \
      "$(median_of "$name" "$work/times")" "$(peak_mib_of "$name" "$work/times")"
  done
  printf '%-28s %-12s %8sx\n' "" "ours / rg" \
    "$(ratio "$(median_of ours "$work/times")" "$(median_of rg "$work/times")")"
done
