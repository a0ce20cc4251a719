# shellcheck shell=bash
# Shared helpers of the comparison scripts in bench/. Source it, do not run it:
#   . "$(dirname "$0")/lib.sh"
# It sets bench_root (the repository) and defines the helpers below; every failed check exits 2.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# need_tools TOOL...: each must be on the PATH (or be an executable path).
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
  done
}

# need_files PATH...: each must exist.
need_files() {
  local f
  for f in "$@"; do
    [ -e "$f" ] || { echo "missing: $f" >&2; exit 2; }
  done
}

# need_program NAME PATH HINT: PATH must be an executable file.
need_program() {
  [ -x "$2" ] || { echo "no $1 program at $2 ($3)" >&2; exit 2; }
}

# scratch_outside_repo DIR: refuses a scratch folder inside the repository.
scratch_outside_repo() {
  case "$1" in
    "$bench_root" | "$bench_root"/*) echo "WORK must lie outside the repository" >&2; exit 2 ;;
  esac
}

# Cold runs: COLD=1 drops the page cache before every timed run. cold_cache_check says at the
# start when that is impossible (it needs root); drop_cache_if_cold drops it when COLD=1.
cold_cache_check() {
  if [ "${COLD:-0}" = 1 ] &&
    ! { [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "COLD=1: cannot drop the page cache here (needs root and a writable /proc/sys/vm/drop_caches)" >&2
    exit 2
  fi
}
drop_cache_if_cold() {
  if [ "${COLD:-0}" = 1 ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
}
cache_state() { [ "${COLD:-0}" = 1 ] && echo cold || echo warm; }

# The conditions every report starts with.
load_now() { cut -d' ' -f1-3 /proc/loadavg; }

now() { date +%s.%N; }

# timed_run NAME TIMES OUT COMMAND...: runs COMMAND (words as given: no glob expansion) with its
# standard output to OUT and its errors dropped, then appends "NAME SECONDS PEAK_KIB" to TIMES:
# the wall time measured around it, and the peak resident memory of the command as GNU time
# reports it. The command's exit status is not judged here; the scripts check the outputs.
timed_run() {
  local name="$1" times="$2" out="$3"
  shift 3
  local start end peak
  start="$(now)"
  /usr/bin/time -f %M -o "$out.peak" "$@" >"$out" 2>/dev/null || true
  end="$(now)"
  peak="$(tail -n 1 "$out.peak")"
  awk -v n="$name" -v a="$start" -v b="$end" -v p="$peak" 'BEGIN {printf "%s %.4f %d\n", n, b - a, p}' \
    >>"$times"
}

# alternate_runs RUNS TIMES OUT COMMAND...: each COMMAND is "NAME|command line" (split into its
# words). Unless COLD=1 the first runs once, untimed, to warm the cache; then RUNS rounds run every
# command once in turn (the page cache dropped before each when COLD=1), timed into TIMES by
# timed_run, each command's output in OUT.NAME.
alternate_runs() {
  local rounds="$1" times="$2" out="$3" c r
  shift 3
  # shellcheck disable=SC2086 # a command line, split into its words
  [ "${COLD:-0}" = 1 ] || timed_run warm "$out.warm-times" "$out.warm-out" ${1#*|}
  for ((r = 0; r < rounds; r++)); do
    for c in "$@"; do
      drop_cache_if_cold
      # shellcheck disable=SC2086
      timed_run "${c%%|*}" "$times" "$out.${c%%|*}" ${c#*|}
    done
  done
}

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# median_of NAME TIMES / peak_mib_of NAME TIMES: over the lines timed_run wrote for NAME.
median_of() { awk -v n="$1" '$1 == n {print $2}' "$2" | median; }
peak_mib_of() { awk -v n="$1" '$1 == n && $3 > p {p = $3} END {printf "%.1f", p / 1024}' "$2"; }

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
