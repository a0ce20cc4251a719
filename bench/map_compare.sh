#!/usr/bin/env bash
# One large file, warm: `corvela scan` exact (`--options --case`) and case-folded against ripgrep
# (`rg -uuu -F -c`, `rg -uuu -i -F -c`) and `cat FILE > /dev/null`, and against another corvela
# program (OTHER, e.g. a build from before the memory map) when given. Commands run in
# alternation, RUNS rounds (default 11); the medians, ours over each other command per round
# (the median of those ratios), and the machine's cores and load before and after.
#
#   CORVELA=build-rel/src/cli/corvela [OTHER=...] bench/map_compare.sh
#
# The 1 GiB file is the one bench/scan_compare.sh makes (WORK, SIZE_MIB as there); it is made
# by a run of that script when missing.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corvela="${CORVELA:-$bench_root/build/src/cli/corvela}"
other="${OTHER:-}"
work="${WORK:-/tmp/corvela-scan-compare}"
runs="${RUNS:-11}"

scratch_outside_repo "$work"
need_program corvela "$corvela" "set CORVELA"
[ -z "$other" ] || need_program other "$other" "set OTHER"
need_tools rg cat python3

file="$work/tree/big.txt"
if [ ! -f "$file" ] || [ ! -f "$file.offset" ]; then
  RUNS=1 CORVELA="$corvela" WORK="$work" "$(dirname "$0")/scan_compare.sh" >/dev/null
fi
cat "$file" >/dev/null  # warm the page cache

python3 - "$file" "$runs" "$corvela" "$other" <<'PY'
import os, statistics, subprocess, sys, time

path, runs, ours, other = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
offset = open(path + ".offset").read().strip()
hit = f"{path}={offset}\n"
exact = ["scan", "--options", "--case", "-e", "XyzzyQuokka42", path]
folded = ["scan", "-e", "xyzzyquokka42", path]
commands = {  # name: (argv, expected output or None for none kept)
    "ours-exact": ([ours] + exact, hit),
    "rg-exact": (["rg", "-uuu", "-F", "-c", "XyzzyQuokka42", path], "1\n"),
    "ours-fold": ([ours] + folded, hit),
    "rg-fold": (["rg", "-uuu", "-i", "-F", "-c", "xyzzyquokka42", path], "1\n"),
    "cat": (["cat", path], None),
}
if other:
    commands["other-exact"] = ([other] + exact, hit)
    commands["other-fold"] = ([other] + folded, hit)

def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])

print(f"nproc {os.cpu_count()}, load before {load()}, {runs} alternating rounds, warm cache")
times = {name: [] for name in commands}
with open(os.devnull, "w") as devnull:
    for _ in range(runs):
        for name, (argv, want) in commands.items():
            start = time.perf_counter()
            done = subprocess.run(argv, stdout=devnull if want is None else subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
            times[name].append(time.perf_counter() - start)
            if want is not None and done.stdout != want:
                sys.exit(f"{name}: wrong output {done.stdout!r} (want {want!r})")
print(f"load after {load()}")
size = os.path.getsize(path) / 2**30
print(f"{'command':12s} {'median s':>9s} {'GiB/s':>6s}")
for name, t in times.items():
    m = statistics.median(t)
    print(f"{name:12s} {m:9.3f} {size / m:6.2f}")
def ratio(a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))
pairs = [("ours-exact", "rg-exact"), ("ours-exact", "cat"), ("ours-fold", "rg-fold"),
         ("ours-fold", "cat")]
if other:
    pairs += [("ours-exact", "other-exact"), ("ours-fold", "other-fold")]
for a, b in pairs:
    print(f"{a} / {b}: {ratio(a, b):.2f}")
PY
