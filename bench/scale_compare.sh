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

root="$(cd "$(dirname "$0")/.." && pwd)"
corvela="${CORVELA:-$root/build-release/src/cli/corvela}"
runs="${RUNS:-3}"
cold="${COLD:-0}"
cores="$(nproc)"
needle=XyzzyQuokka42

[ $# -gt 0 ] || { echo "usage: $0 TREE..." >&2; exit 2; }
[ -x "$corvela" ] || { echo "missing: $corvela" >&2; exit 2; }
for tool in rg find /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
if [ "$cold" = 1 ] && ! { [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
  echo "COLD=1: cannot drop the page cache here (needs root and a writable /proc/sys/vm/drop_caches)" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

printf '%s runs each, %s cores, load %s, %s page cache\n\n' "$runs" "$cores" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$([ "$cold" = 1 ] && echo cold || echo warm)"
printf '%-28s %-12s %9s %10s\n' tree command median "peak MiB"
for tree in "$@"; do
  tree="$(cd "$tree" && pwd)"
  files="$(find "$tree" -type f | wc -l)"
  cmds=(
    "ours|$corvela search --hidden --options --case -e $needle $tree"
    "rg|rg -uuu -E none -l -F -j$cores $needle $tree"
    "ours-walk|$corvela search --hidden --options --name .txt $tree"
    "find|find $tree -type f -name *.txt*"
  )
  : >"$work/times"
  [ "$cold" = 1 ] || "$corvela" search --hidden --options --case -e "$needle" "$tree" >/dev/null
  for ((r = 0; r < runs; r++)); do
    for c in "${cmds[@]}"; do
      name="${c%%|*}"
      if [ "$cold" = 1 ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
      fi
      set -f
      # shellcheck disable=SC2086
      /usr/bin/time -f "$name %e %M" -o "$work/one" ${c#*|} >"$work/out.$name" 2>/dev/null || true
      set +f
      cat "$work/one" >>"$work/times"
    done
  done
  for c in "${cmds[@]}"; do
    name="${c%%|*}"
    m="$(awk -v n="$name" '$1 == n {print $2}' "$work/times" | median)"
    peak="$(awk -v n="$name" '$1 == n && $3 > p {p = $3} END {printf "%.1f", p / 1024}' "$work/times")"
    eval "median_${name//-/_}=$m"
    printf '%-28s %-12s %8.3fs %10s\n' "$(basename "$tree") ($files files)" "$name" "$m" "$peak"
  done
  # shellcheck disable=SC2154
  printf '%-28s %-12s %9s\n' "" "ours / rg" "$(awk -v a="$median_ours" -v b="$median_rg" 'BEGIN {printf "%.2fx", a / b}')"
done
