#!/usr/bin/env bash
# Times a narrowing search over 10,000 listed files of the shared corpus, with one and with two
# scanning threads, against `corvela scan` over the same files (one thread), and checks that
# all three give the same outcome for every file.
#
#   bench/narrow_compare.sh [CORPUS]      # default /tmp/corpus, as search_compare.sh makes it
#
# Environment: CORVELA (the corvela program; default build/src/cli/corvela), NARROW (the
# narrow_bench program; default build/bench/narrow_bench), WORK (scratch folder outside the
# repository; default /tmp/corvela-narrow-compare), FILES (default 10000), RUNS (default 7),
# CONTENT (default «XyzzyQuokka42», letter case folded as the view's default).
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corpus="${1:-/tmp/corpus}"
corvela="${CORVELA:-$bench_root/build/src/cli/corvela}"
narrow="${NARROW:-$bench_root/build/bench/narrow_bench}"
work="${WORK:-/tmp/corvela-narrow-compare}"
files="${FILES:-10000}"
runs="${RUNS:-7}"
content="${CONTENT:-XyzzyQuokka42}"

scratch_outside_repo "$work"
[ -d "$corpus" ] || { echo "no corpus at $corpus (search_compare.sh makes one)" >&2; exit 2; }
need_program corvela "$corvela" "set CORVELA"
need_program narrow_bench "$narrow" "set NARROW"
need_tools /usr/bin/time
mkdir -p "$work"

# Every third regular file in name order, so the list spans the whole tree.
list="$work/list.txt"
# (awk takes the first FILES itself: `head` would end the pipe early, which pipefail reports.)
find "$corpus" -type f -print | LC_ALL=C sort | awk -v n="$files" 'NR % 3 == 1 && ++k <= n' >"$list"
mapfile -t listed <"$list"
echo "${#listed[@]} files listed from $corpus; content «$content»; $runs runs each;" \
  "load $(load_now)"

# corvela scan exits 1 when no file holds the content; timed_run does not judge exit codes.
run() {
  case "$1" in
    narrow1) timed_run "$1" "$2" "$work/out.$1" "$narrow" --threads 1 -e "$content" "$list" ;;
    narrow2) timed_run "$1" "$2" "$work/out.$1" "$narrow" --threads 2 -e "$content" "$list" ;;
    scan) timed_run "$1" "$2" "$work/out.$1" "$corvela" scan --encoding cp932 -e "$content" "${listed[@]}" ;;
  esac
}

for name in narrow1 narrow2 scan; do run "$name" "$work/warm"; done  # page cache warm
: >"$work/times"
for ((r = 0; r < runs; r++)); do
  for name in narrow1 narrow2 scan; do run "$name" "$work/times"; done
done

declare -A m
for name in narrow1 narrow2 scan; do
  m[$name]="$(median_of "$name" "$work/times")"
  printf '%-8s %8.3fs %8s MiB\n' "$name" "${m[$name]}" "$(peak_mib_of "$name" "$work/times")"
done
echo "narrowing, 1 thread / corvela scan: $(ratio "${m[narrow1]}" "${m[scan]}")x"
echo "narrowing, 1 thread / 2 threads:    $(ratio "${m[narrow1]}" "${m[narrow2]}")x"

status=0
for name in narrow1 narrow2; do
  if ! cmp -s "$work/out.$name" "$work/out.scan"; then
    echo "$name disagrees with corvela scan" >&2
    status=1
  fi
done
hits="$(grep -vc -- '=-1$' "$work/out.scan" || true)"
echo "outcomes agree: $([ $status = 0 ] && echo yes || echo no); $hits files hold the content"
exit $status
