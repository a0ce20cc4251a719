#!/usr/bin/env bash
# Times `corvela search` beside ripgrep, GNU grep and ugrep on the shared benchmark corpus, one
# thread and all cores, and checks our results against the corpus manifest.
#
#   BENCH_TOOLS=/path/to/shared/bench bench/search_compare.sh [CORPUS]
#
# Environment: BENCH_TOOLS (required: the folder of the shared benchmark tools, with the corpus
# generator make_corpus.py and the read floor readall.c), CORVELA (the program; default
# build-release/src/cli/corvela), RUNS (timed runs per command, default 5), COLD=1 (drop the page
# cache before every timed run; needs root, and says so otherwise), CASES (the cases to time,
# default all: "ascii ascii-i sjis sjis-fold names floor"). A CORPUS folder (default /tmp/corpus)
# that does not exist yet is made by the generator first (about 1.5 GiB).
# Commands of one case run in alternation (A B C A B C ...) with a warm page cache (or a cold
# one); each median is printed with the ratio of ours to the fastest peer of the same case and
# thread count.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

tools="${BENCH_TOOLS:?BENCH_TOOLS must name the shared benchmark tools folder}"
corpus="${1:-/tmp/corpus}"
if [ ! -e "$corpus" ]; then
  python3 "$tools/make_corpus.py" --out "$corpus"
fi
corpus="$(cd "$corpus" && pwd)"
manifest="$corpus.manifest.json"
needles="$corpus.needles"
corvela="${CORVELA:-$bench_root/build-release/src/cli/corvela}"
runs="${RUNS:-5}"
readall_c="$tools/readall.c"
cores="$(nproc)"

need_files "$manifest" "$needles/ascii.bin" "$needles/sjis.bin" "$corvela" "$readall_c"
need_tools rg ugrep grep gcc python3 /usr/bin/time
cold_cache_check

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O2 -pthread -o "$work/readall" "$readall_c"
# ripgrep refuses raw non-UTF-8 bytes in a pattern: give the Shift-JIS needle as byte escapes.
python3 -c 'import sys; print("(?-u)" + "".join("\\x%02X" % b for b in open(sys.argv[1], "rb").read()))' \
  "$needles/sjis.bin" >"$work/sjis.rg"

ascii="$(cat "$needles/ascii.bin")"
ja="極秘表示検索語"

# name|command; every command writes its result to standard output. Commands are split into words
# as they stand: no glob expansion anywhere in this script.
set -f
commands_for() {
  local case_name="$1" t="$2"
  local ours="$corvela search --encoding cp932 --hidden --threads $t"
  case "$case_name" in
    ascii)
      echo "ours|$ours --options --case -e $ascii $corpus"
      echo "rg|rg -uuu -E none -l -F -j$t $ascii $corpus"
      echo "ugrep|ugrep -r --hidden -l -F -J$t $ascii $corpus"
      [ "$t" = 1 ] && echo "grep|env LC_ALL=C grep -rl -F $ascii $corpus"
      ;;
    ascii-i)
      echo "ours|$ours -e $ascii $corpus"
      echo "rg|rg -uuu -E none -l -F -i -j$t $ascii $corpus"
      echo "ugrep|ugrep -r --hidden -l -F -i -J$t $ascii $corpus"
      [ "$t" = 1 ] && echo "grep|env LC_ALL=C grep -rl -F -i $ascii $corpus"
      ;;
    sjis)
      echo "ours|$ours --options --case -e $ja $corpus"
      echo "rg|rg -uuu -E none -l -j$t -f $work/sjis.rg $corpus"
      echo "ugrep|ugrep -r --hidden -l -F -U -J$t -f $needles/sjis.bin $corpus"
      [ "$t" = 1 ] && echo "grep|env LC_ALL=C grep -rl -F -f $needles/sjis.bin $corpus"
      ;;
    sjis-fold)
      echo "ours-exact|$ours --options --case -e $ja $corpus"
      echo "ours|$ours --options --fold-width -e $ja $corpus"
      ;;
    names)
      echo "ours|$ours --options --name .txt $corpus"
      echo "rg|rg -uuu --files -j$t -g *.txt* $corpus"
      [ "$t" = 1 ] && echo "find|find $corpus -type f -name *.txt*"
      ;;
    floor)
      echo "ours|$ours --options --case -e $ascii $corpus"
      if [ "$t" = 1 ]; then
        echo "read-floor|$work/readall $corpus"
      else
        # More reads in flight than cores: what a cold disk can give.
        echo "read-floor|$work/readall -j $t $corpus"
        echo "read-floor-8|$work/readall -j 8 $corpus"
      fi
      ;;
  esac
}

printf 'corpus %s, %s runs each, %s cores, load %s, %s page cache\n\n' "$corpus" "$runs" "$cores" \
  "$(load_now)" "$(cache_state)"
printf '%-10s %-3s %-12s %9s %9s %s\n' case thr tool median "peak MiB" "ours/best peer"
status=0
for t in 1 "$cores"; do
  for case_name in ${CASES:-ascii ascii-i sjis sjis-fold names floor}; do
    mapfile -t cmds < <(commands_for "$case_name" "$t")
    : >"$work/times"
    alternate_runs "$runs" "$work/times" "$work/out" "${cmds[@]}"
    cp "$work/out.ours" "$work/ours.$case_name.$t"
    best=""
    ours_median=""
    for i in "${!cmds[@]}"; do
      name="${cmds[$i]%%|*}"
      m="$(median_of "$name" "$work/times")"
      if [ "$name" = ours ]; then
        ours_median="$m"
      elif [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN {exit !(a < b)}'; then
        best="$m"
      fi
      printf '%-10s %-3s %-12s %8.3fs %9s\n' "$case_name" "$t" "$name" "$m" "$(peak_mib_of "$name" "$work/times")"
    done
    printf '%-10s %-3s %-12s %9s %9s %sx\n' "$case_name" "$t" "" "" "" "$(ratio "$ours_median" "$best")"
  done
done

echo
echo "correctness (engine entries of the manifest; 1 thread against $cores):"
check() {
  local label="$1"
  shift
  printf '%-10s ' "$label"
  python3 "$bench_root/bench/check_search.py" "$@" | tail -n 1
  return "${PIPESTATUS[0]}"
}
for case_name in ${CASES:-ascii ascii-i sjis sjis-fold names floor}; do
  case "$case_name" in
    ascii | floor) check "$case_name" "$manifest" "$corpus" ascii "$work/ours.$case_name.1" ;;
    ascii-i) check ascii-i "$manifest" "$corpus" ascii_i "$work/ours.ascii-i.1" ;;
    sjis | sjis-fold) check "$case_name" "$manifest" "$corpus" japanese "$work/ours.$case_name.1" ;;
    names) check names --names .txt "$corpus" "$work/ours.names.1" ;;
  esac || status=1
  if ! cmp -s "$work/ours.$case_name.1" "$work/ours.$case_name.$cores"; then
    echo "$case_name: output differs between 1 and $cores threads"
    status=1
  fi
done
[ "$status" = 0 ] && echo "all agree; 1 and $cores threads give identical output"
exit "$status"
