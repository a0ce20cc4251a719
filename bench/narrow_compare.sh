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

root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${1:-/tmp/corpus}"
corvela="${CORVELA:-$root/build/src/cli/corvela}"
narrow="${NARROW:-$root/build/bench/narrow_bench}"
work="${WORK:-/tmp/corvela-narrow-compare}"
files="${FILES:-10000}"
runs="${RUNS:-7}"
content="${CONTENT:-XyzzyQuokka42}"

case "$work" in
  "$root"|"$root"/*) echo "WORK must lie outside the repository" >&2; exit 2 ;;
esac
[ -d "$corpus" ] || { echo "no corpus at $corpus (search_compare.sh makes one)" >&2; exit 2; }
[ -x "$corvela" ] || { echo "no corvela program at $corvela (set CORVELA)" >&2; exit 2; }
[ -x "$narrow" ] || { echo "no narrow_bench program at $narrow (set NARROW)" >&2; exit 2; }
mkdir -p "$work"

# Every third regular file in name order, so the list spans the whole tree.
list="$work/list.txt"
find "$corpus" -type f -print | LC_ALL=C sort | awk 'NR % 3 == 1' | head -n "$files" >"$list"
mapfile -t listed <"$list"
echo "${#listed[@]} files listed from $corpus; content «$content»; $runs runs each;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

run() {
  case "$1" in
    narrow1) "$narrow" --threads 1 -e "$content" "$list" ;;
    narrow2) "$narrow" --threads 2 -e "$content" "$list" ;;
    scan) "$corvela" scan -e "$content" "${listed[@]}" || [ $? -eq 1 ] ;;
  esac
}

: >"$work/times"
for name in narrow1 narrow2 scan; do run "$name" >"$work/out.$name"; done  # page cache warm
for ((r = 0; r < runs; r++)); do
  for name in narrow1 narrow2 scan; do
    start="$(now)"
    run "$name" >"$work/out.$name"
    end="$(now)"
    echo "$name $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}')" >>"$work/times"
  done
done

declare -A m
for name in narrow1 narrow2 scan; do
  m[$name]="$(awk -v n="$name" '$1 == n {print $2}' "$work/times" | median)"
  printf '%-8s %8.3fs\n' "$name" "${m[$name]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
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
