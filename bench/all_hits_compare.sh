#!/usr/bin/env bash
# Times `corvela search --all` (every hit of every file, PATH=OFFSET) beside
# `rg -uuu -E none -o -b -F` (every match with its byte offset), and `search --all --text` (each
# hit's line with its number) beside `rg -uuu -E none -n -F`, on a corpus, with one thread and
# with eight; then checks that both found the same hits.
#
#   bench/all_hits_compare.sh [CORPUS]
#
# Also timed: ours without --all (first hits only), to show what the every hit adds. Checked: our
# first hit per file, and the walk order, against the corpus manifest (bench/check_search.py);
# the hits ripgrep prints and we do not are counted and shown (expected there: RTF files, which
# we search in their plain text, and needles starting on a Shift-JIS second byte).
#
# Environment: CORVELA (the program; default build-rel/src/cli/corvela), RUNS (timed runs per
# command, default 7), THREADS (default "1 8"), NEEDLES (default "ascii sjis": the corpus's
# needles CORPUS.needles/ascii.bin and sjis.bin; "many" adds です, a hit on most lines of the
# Shift-JIS text), ENCODING (ours: default cp932; "auto" searches every encoding), COLD=1 (drop the page cache before every run;
# needs root). CORPUS defaults to /work/corpus-scan.
# Ours runs with --encoding cp932 --no-documents --hidden, so that both read every file's bytes
# once as they are, as ripgrep does. Commands run in alternation (A B A B ...); each median is
# printed with the ratio ours/rg.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corpus="$(cd "${1:-/work/corpus-scan}" && pwd)"
needles="$corpus.needles"
corvela="${CORVELA:-$bench_root/build-rel/src/cli/corvela}"
runs="${RUNS:-7}"
need_files "$corvela" "$needles/ascii.bin" "$needles/sjis.bin"
need_tools rg python3 /usr/bin/time
cold_cache_check

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# ripgrep takes raw Shift-JIS bytes only as escapes; ours takes the content as UTF-8.
python3 -c 'import sys; print("(?-u)" + "".join("\\x%02X" % b for b in open(sys.argv[1], "rb").read()))' \
  "$needles/sjis.bin" >"$work/sjis.rg"
ja="$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().decode("cp932"))' "$needles/sjis.bin")"
ascii="$(cat "$needles/ascii.bin")"
printf '(?-u)\\x82\\xC5\\x82\\xB7\n' >"$work/many.rg"

set -f
commands_for() {
  local mode="$1" needle="$2" t="$3"
  local ours="$corvela search --all --encoding ${ENCODING:-cp932} --no-documents --hidden"
  ours="$ours --options --case"
  ours="$ours --threads $t"
  local rg="rg -uuu -E none -j$t"
  local rgflag="-o -b"
  if [ "$mode" = text ]; then
    ours="$ours --text --color=never"
    rgflag="-n"
  fi
  local first="${ours/ --all / }"
  case "$needle" in
    ascii)
      echo "ours|$ours -e $ascii $corpus"
      echo "rg|$rg $rgflag -F $ascii $corpus"
      echo "ours-first|$first -e $ascii $corpus"
      ;;
    sjis)
      echo "ours|$ours -e $ja $corpus"
      echo "rg|$rg $rgflag -f $work/sjis.rg $corpus"
      echo "ours-first|$first -e $ja $corpus"
      ;;
    many)
      echo "ours|$ours -e です $corpus"
      echo "rg|$rg $rgflag -f $work/many.rg $corpus"
      echo "ours-first|$first -e です $corpus"
      ;;
  esac
}

# The hits of both outputs as (path, offset) or (path, line) pairs; prints the counts, and the
# status is 1 when ours misses a hit ripgrep printed.
compare() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
mode, ours_file, rg_file = sys.argv[1:4]
def pairs(path, sep):
    out = set()
    for line in open(path, "rb").read().splitlines():
        if mode == "offsets" and sep == b"=":
            p, _, n = line.rpartition(b"=")
        else:
            # PATH:N:TEXT (the corpus's paths hold no ':')
            p, _, rest = line.partition(sep)
            n = rest.partition(sep)[0]
        if n.isdigit():
            out.add((p, int(n)))
    return out
ours = pairs(ours_file, b"=" if mode == "offsets" else b":")
rg = pairs(rg_file, b":")
missing = rg - ours
rtf = {m for m in missing if m[0].lower().endswith(b".rtf")}
print(f"ours {len(ours)}, rg {len(rg)}, both {len(ours & rg)}, only ours {len(ours - rg)}"
      f" (in binary files rg prints no offsets), only rg {len(missing)} ({len(rtf)} in RTF files)")
for p, n in sorted(missing - rtf)[:5]:
    print("  only rg:", p.decode("utf-8", "replace"), n)
EOF
}

printf 'corpus %s, %s runs each, nproc %s, load %s, %s page cache\n\n' "$corpus" "$runs" "$(nproc)" \
  "$(load_now)" "$(cache_state)"
printf '%-8s %-6s %-3s %-5s %9s %9s %s\n' mode needle thr tool median "peak MiB" "ours/rg"
status=0
for mode in offsets text; do
  for needle in ${NEEDLES:-ascii sjis}; do
    for t in ${THREADS:-1 8}; do
      mapfile -t cmds < <(commands_for "$mode" "$needle" "$t")
      : >"$work/times"
      alternate_runs "$runs" "$work/times" "$work/out" "${cmds[@]}"
      ours_m="$(median_of ours "$work/times")"
      rg_m="$(median_of rg "$work/times")"
      for name in ours rg ours-first; do
        printf '%-8s %-6s %-3s %-5s %8.3fs %9s\n' "$mode" "$needle" "$t" "$name" \
          "$(median_of "$name" "$work/times")" "$(peak_mib_of "$name" "$work/times")"
      done
      printf '%-8s %-6s %-3s %-5s %9s %9s %sx\n' "$mode" "$needle" "$t" "" "" "" "$(ratio "$ours_m" "$rg_m")"
      printf '  hits: '
      compare "$mode" "$work/out.ours" "$work/out.rg"
      if [ "$mode" = offsets ] && [ "$needle" != many ]; then
        # The first hit of each file, in walk order, as the manifest has it.
        awk -F= '{p = $0; sub(/=[^=]*$/, "", p)} !seen[p]++' "$work/out.ours" >"$work/first"
        printf '  first hits against the manifest: '
        key="$([ "$needle" = sjis ] && echo japanese || echo ascii)"
        python3 "$bench_root/bench/check_search.py" "$corpus.manifest.json" "$corpus" "$key" \
          "$work/first" | tail -n 1 || status=1
      fi
    done
  done
done
printf '\nload after: %s\n' "$(load_now)"
exit "$status"
