#!/usr/bin/env bash
# Times `corvela scan` beside ripgrep, GNU grep and a plain read of the same large file.
#
#   bench/scan_compare.sh            # 1 GiB file under /tmp, 7 alternating runs per tool
#
# Environment: CORVELA (the corvela program; default build/src/cli/corvela), WORK (scratch
# folder outside the repository; default /tmp/corvela-scan-compare), SIZE_MIB (default 1024),
# RUNS (default 7), BENCH_TOOLS (the folder of the shared benchmark tools; its readall.c is the
# read floor, else cat is). The file is made once and kept for later runs; remove WORK to drop it.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corvela="${CORVELA:-$bench_root/build/src/cli/corvela}"
work="${WORK:-/tmp/corvela-scan-compare}"
size_mib="${SIZE_MIB:-1024}"
runs="${RUNS:-7}"
needle="XyzzyQuokka42"
folded="xyzzyquokka42"

scratch_outside_repo "$work"
need_program corvela "$corvela" "set CORVELA"
need_tools rg grep python3 /usr/bin/time

mkdir -p "$work/tree"
file="$work/tree/big.txt"
want_size=$((size_mib * 1024 * 1024))

# English-like text in 1 MiB chunks, the needle 1 KiB before the end; made once.
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$want_size" ]; then
  echo "making $file ($size_mib MiB)..." >&2
  python3 - "$file" "$want_size" "$needle" <<'EOF'
import random, sys
path, size, needle = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
words = (b"the search engine reads every file block and Looks for words in 2024 data, "
         b"while Users wait of texts. quick brown fox jumps over lazy dogs\r\n").split(b" ")
rng = random.Random(1)
chunk = bytearray()
while len(chunk) < 1 << 20:
    chunk += rng.choice(words) + b" "
chunk = bytes(chunk[: 1 << 20])
with open(path, "wb") as f:
    written = 0
    while written + len(chunk) <= size - len(chunk):
        f.write(chunk)
        written += len(chunk)
    tail = bytearray(chunk[: size - written])
    at = len(tail) - 1024
    tail[at : at + len(needle)] = needle
    f.write(tail)
print(written + at, file=open(path + ".offset", "w"))
EOF
fi
expected_offset="$(cat "$file.offset")"

# The read floor: the shared read loop when it is given and builds, else cat.
readall=""
readall_c="${BENCH_TOOLS:+$BENCH_TOOLS/readall.c}"
if command -v gcc >/dev/null && [ -n "$readall_c" ] && [ -f "$readall_c" ]; then
  gcc -O2 -pthread -o "$work/readall" "$readall_c" 2>/dev/null &&
    readall="$work/readall"
fi

names=(corvela-exact rg-exact grep-exact corvela-fold rg-fold grep-fold read)
run_tool() {
  local out="$work/out.$1"
  case "$1" in
    corvela-exact) timed_run "$1" "$2" "$out" "$corvela" scan --encoding cp932 -e "$needle" --options --case "$file" ;;
    rg-exact) timed_run "$1" "$2" "$out" rg -F -l "$needle" "$file" ;;
    grep-exact) timed_run "$1" "$2" "$out" env LC_ALL=C grep -F -l "$needle" "$file" ;;
    corvela-fold) timed_run "$1" "$2" "$out" "$corvela" scan --encoding cp932 -e "$folded" "$file" ;;
    rg-fold) timed_run "$1" "$2" "$out" rg -i -F -l "$folded" "$file" ;;
    grep-fold) timed_run "$1" "$2" "$out" env LC_ALL=C grep -i -F -l "$folded" "$file" ;;
    read)
      if [ -n "$readall" ]; then
        timed_run "$1" "$2" "$out" "$readall" "$work/tree"
      else
        timed_run "$1" "$2" "$out" cat "$file"
      fi
      ;;
  esac
}

cat "$file" >/dev/null  # warm the page cache
: >"$work/times"
for ((r = 0; r < runs; r++)); do
  for name in "${names[@]}"; do run_tool "$name" "$work/times"; done
done

# Every tool must have found the needle.
for name in corvela-exact corvela-fold; do
  grep -qx "$file=$expected_offset" "$work/out.$name" ||
    { echo "$name: wrong result: $(cat "$work/out.$name")" >&2; exit 1; }
done
for name in rg-exact grep-exact rg-fold grep-fold; do
  grep -qx "$file" "$work/out.$name" || { echo "$name: no hit" >&2; exit 1; }
done

printf "%-14s %10s %8s %9s   (median of %d alternating runs, %d MiB, warm cache, load %s)\n" \
  tool seconds GiB/s "peak MiB" "$runs" "$size_mib" "$(load_now)"
for name in "${names[@]}"; do
  awk -v n="$name" -v s="$(median_of "$name" "$work/times")" -v mib="$size_mib" \
    -v p="$(peak_mib_of "$name" "$work/times")" \
    'BEGIN {printf "%-14s %10.3f %8.2f %9s\n", n, s, (mib / 1024) / s, p}'
done
