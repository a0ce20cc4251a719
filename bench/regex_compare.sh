#!/usr/bin/env bash
# Times regular-expression searches of `corvela search --regex` on a tree (the shared benchmark
# corpus): an expression with a literal part against the plain text search for that literal,
# and a class-only expression over Shift-JIS against ripgrep at the same thread count.
#
#   bench/regex_compare.sh [CORPUS]
#
# Environment: CORVELA (the program; default build-release/src/cli/corvela), RUNS (timed runs
# per command, default 5), THREADS (default: ours, eight at most, as `corvela search` takes by
# default), COLD=1 (drop the page cache before every timed run; needs root). Commands of a case
# run in alternation (A B A B ...); each median is printed with the ratio to the case's first
# command, and the files found are compared where both tools report the same thing.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corpus="$(cd "${1:-/tmp/corpus}" && pwd)"
corvela="${CORVELA:-$bench_root/build-release/src/cli/corvela}"
runs="${RUNS:-5}"
cores="$(nproc)"
threads="${THREADS:-$((cores < 8 ? cores : 8))}"
need_program corvela "$corvela" "build it, or set CORVELA"
need_tools rg /usr/bin/time
cold_cache_check

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ours="$corvela search --hidden --threads $threads"
# name|command; split into words as they stand (no glob expansion).
set -f
commands_for() {
  case "$1" in
    literal)
      echo "plain|$ours -e 極秘 $corpus"
      echo "regex|$ours --regex -e 極秘[^\\s]{0,5}検索 $corpus"
      ;;
    literal-cp932)
      echo "plain|$ours --encoding cp932 -e 極秘 $corpus"
      echo "regex|$ours --encoding cp932 --regex -e 極秘[^\\s]{0,5}検索 $corpus"
      ;;
    katakana)
      echo "ours|$ours --encoding cp932 --regex -e \\p{Katakana}{8,} $corpus"
      echo "rg|rg -uuu -E shift_jis -l -j$threads \\p{Katakana}{8,} $corpus"
      ;;
  esac
}

printf 'corpus %s, %s runs each, %s threads, %s cores, load %s, %s page cache\n\n' "$corpus" \
  "$runs" "$threads" "$cores" "$(load_now)" "$(cache_state)"
printf '%-14s %-8s %9s %9s %s\n' case tool median "peak MiB" "/first"
for case_name in ${CASES:-literal literal-cp932 katakana}; do
  mapfile -t cmds < <(commands_for "$case_name")
  : >"$work/times"
  alternate_runs "$runs" "$work/times" "$work/out.$case_name" "${cmds[@]}"
  first=""
  for i in "${!cmds[@]}"; do
    name="${cmds[$i]%%|*}"
    m="$(median_of "$name" "$work/times")"
    [ -n "$first" ] || first="$m"
    printf '%-14s %-8s %8.3fs %9s %sx\n' "$case_name" "$name" "$m" \
      "$(peak_mib_of "$name" "$work/times")" "$(ratio "$m" "$first")"
  done
done

# The class-only case: the files each tool names (ripgrep lists paths, we PATH=OFFSET).
if [ -e "$work/out.katakana.ours" ]; then
  sed 's/=[0-9-]*$//' "$work/out.katakana.ours" | sort >"$work/ours.files"
  sort "$work/out.katakana.rg" >"$work/rg.files"
  printf '\nkatakana: %s files ours, %s rg, %s in both\n' "$(wc -l <"$work/ours.files")" \
    "$(wc -l <"$work/rg.files")" "$(comm -12 "$work/ours.files" "$work/rg.files" | wc -l)"
fi
