#!/usr/bin/env bash
# How the search scales with the threads: `corvela search` against ripgrep (and ugrep where it
# is installed) with 1, 2, 4, 8 and all cores and with each tool's own default, on each tree
# given, warm (or COLD=1). Per cell: the medians of wall, user and system time over paired
# alternating runs, ours over ripgrep as the median of the per-pair ratios, and the futex calls
# per file of one run under `strace -f -c` (the cost of handing files between threads, which
# does not depend on how loaded the machine is).
#
#   bench/threads_compare.sh TREE...
#
# For example the shared corpus made four times larger (kept outside the repository):
#   python3 make_corpus.py --out /tmp/corpus-large --size-mb 1600 --files 32000
#   CORVELA=build-rel/src/cli/corvela bench/threads_compare.sh /tmp/corpus-large /usr
# Environment: CORVELA (default build-rel/src/cli/corvela), RUNS (pairs per cell, default 7),
# COLD=1 (drop the page cache before every timed run; needs root), STRACE=0 (no futex counts),
# UGREP=0 (leave ugrep out),
# COUNTS (the thread counts, default "1 2 4 8 <cores> default"), BASELINE (another corvela, an
# older build: timed in the same alternation, with a column of ours over it).
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corvela="${CORVELA:-$bench_root/build-rel/src/cli/corvela}"
runs="${RUNS:-7}"
cores="$(nproc)"
needle=XyzzyQuokka42
# The bytes the peers look for: exact, CP932 only, documents' bytes rather than their text.
ours_flags="--hidden --options --case --encoding cp932 --no-documents"
[ $# -gt 0 ] || { echo "usage: $0 TREE..." >&2; exit 2; }
need_program corvela "$corvela" "set CORVELA"
need_tools rg /usr/bin/time
cold_cache_check
have_ugrep=0
[ "${UGREP:-1}" != 0 ] && command -v ugrep >/dev/null && have_ugrep=1
use_strace=1
if [ "${STRACE:-1}" = 0 ] || ! command -v strace >/dev/null; then use_strace=0; fi
counts="${COUNTS:-$(printf '%s\n' 1 2 4 8 "$cores" | sort -un | tr '\n' ' ')default}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
set -f

# command TOOL N TREE: the command line of TOOL with N threads ("default": its own choice).
command_of() {
  local tool="$1" n="$2" tree="$3"
  case "$tool" in
    base) command_of ours "$n" "$tree" | sed "s|^$corvela |$BASELINE |" ;;
    ours) [ "$n" = default ] && echo "$corvela search $ours_flags -e $needle $tree" ||
      echo "$corvela search $ours_flags --threads $n -e $needle $tree" ;;
    rg) [ "$n" = default ] && echo "rg -uuu -E none -l -F $needle $tree" ||
      echo "rg -uuu -E none -l -F -j$n $needle $tree" ;;
    ugrep) [ "$n" = default ] && echo "ugrep -r --hidden -l -F $needle $tree" ||
      echo "ugrep -r --hidden -l -F -J$n $needle $tree" ;;
  esac
}

# timed TOOL N ROUND COMMAND...: one run; appends "TOOL N ROUND WALL USER SYS" to $work/times.
timed() {
  local tool="$1" n="$2" round="$3"
  shift 3
  drop_cache_if_cold
  local start end
  start="$(now)"
  /usr/bin/time -f '%U %S' -o "$work/rusage" "$@" >"$work/out.$tool" 2>/dev/null || true
  end="$(now)"
  awk -v t="$tool" -v n="$n" -v r="$round" -v a="$start" -v b="$end" \
    '{printf "%s %s %s %.4f %s %s\n", t, n, r, b - a, $1, $2}' "$work/rusage" >>"$work/times"
}

# cell TOOL N FIELD: the median of FIELD (4 wall, 5 user, 6 system) over the rounds.
cell() {
  printf "%.${4:-2}f" "$(awk -v t="$1" -v n="$2" -v f="$3" '$1 == t && $2 == n {print $f}' "$work/times" | median)"
}

# pair_ratio A B N: the median over the rounds of A's wall time over B's.
pair_ratio() {
  awk -v a="$1" -v b="$2" -v n="$3" '$2 == n && $1 == a {x[$3] = $4} $2 == n && $1 == b {y[$3] = $4}
    END {for (r in x) if (y[r] > 0) print x[r] / y[r]}' "$work/times" | median
}

# futex_per_file TOOL N TREE FILES: futex calls of one run under strace, per file of the tree.
futex_per_file() {
  [ "$use_strace" = 1 ] || { echo -; return; }
  # shellcheck disable=SC2046 # a command line, split into its words
  strace -f -c -e trace=futex -o "$work/strace" $(command_of "$1" "$2" "$3") >/dev/null 2>&1 || true
  awk -v files="$4" '$NF == "futex" {calls = $4} END {printf "%.3f", calls / files}' "$work/strace"
}

tools=(ours rg)
[ "$have_ugrep" = 1 ] && tools+=(ugrep)
if [ -n "${BASELINE:-}" ]; then
  need_program baseline "$BASELINE" "BASELINE"
  tools+=(base)
fi
printf '%s pairs per cell, %s cores, load %s at the start, %s page cache\n' \
  "$runs" "$cores" "$(load_now)" "$(cache_state)"
for tree in "$@"; do
  tree="$(cd "$tree" && pwd)"
  files="$(find "$tree" -type f 2>/dev/null | wc -l)"
  : >"$work/times"
  # shellcheck disable=SC2046
  timed warm 0 0 $(command_of ours default "$tree")
  : >"$work/times"
  for n in $counts; do
    for ((r = 0; r < runs; r++)); do
      for tool in "${tools[@]}"; do
        # shellcheck disable=SC2046
        timed "$tool" "$n" "$r" $(command_of "$tool" "$n" "$tree")
      done
    done
  done
  printf '\n%s (%s files), load %s at the end\n\n' "$tree" "$files" "$(load_now)"
  header='| threads | ours wall / user / sys s | rg wall / user / sys s | ours / rg |'
  rule='|---|---|---|---|'
  if [ "$have_ugrep" = 1 ]; then
    header+=' ugrep wall s | ours / ugrep |'
    rule+='---|---|'
  fi
  if [ -n "${BASELINE:-}" ]; then
    header+=' baseline wall s | ours / baseline |'
    rule+='---|---|'
  fi
  header+=' futex per file: ours | rg |'
  rule+='---|---|'
  [ -n "${BASELINE:-}" ] && header+=' baseline |' && rule+='---|'
  echo "$header"
  echo "$rule"
  for n in $counts; do
    row="| $n"
    for tool in ours rg; do
      row+=" | $(cell "$tool" "$n" 4 3) / $(cell "$tool" "$n" 5) / $(cell "$tool" "$n" 6)"
    done
    row+=" | $(printf '%.2f' "$(pair_ratio ours rg "$n")")"
    if [ "$have_ugrep" = 1 ]; then
      row+=" | $(cell ugrep "$n" 4 3) | $(printf '%.2f' "$(pair_ratio ours ugrep "$n")")"
    fi
    if [ -n "${BASELINE:-}" ]; then
      row+=" | $(cell base "$n" 4 3) | $(printf '%.2f' "$(pair_ratio ours base "$n")")"
    fi
    row+=" | $(futex_per_file ours "$n" "$tree" "$files") | $(futex_per_file rg "$n" "$tree" "$files") |"
    [ -n "${BASELINE:-}" ] && row+=" $(futex_per_file base "$n" "$tree" "$files") |"
    echo "$row"
  done
done
