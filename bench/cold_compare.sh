#!/usr/bin/env bash
# The search with a cold cache, without dropping the whole page cache (which would slow every
# other program on the machine): before every timed run only the files of the tree are evicted
# (posix_fadvise POSIX_FADV_DONTNEED on each), and `fincore` shows how much of them was still in
# memory. Then `corvela search` (default threads), `rg -uuu -E none -l -F` (its default) and the
# read floor `readall -j 8` run in alternation, RUNS rounds (default 5); the medians and the
# median of the per-round ratios are printed with the machine's cores and load.
#
#   CORVELA=build-rel/src/cli/corvela BENCH_TOOLS=/path/to/shared/bench bench/cold_compare.sh TREE
#
# Only file data turn cold: folders and inodes stay in the kernel's caches (they cannot be
# evicted one tree at a time), so the walk itself runs warm. Evict only a tree no one else is
# timing at the moment (a copy of one of your own, for example), and never a tree that running
# programs are loaded from (such as /usr). Without BENCH_TOOLS (readall.c) the floor is left out.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

corvela="${CORVELA:-$bench_root/build-rel/src/cli/corvela}"
runs="${RUNS:-5}"
needle=XyzzyQuokka42
[ $# -eq 1 ] || { echo "usage: $0 TREE" >&2; exit 2; }
tree="$1"
need_program corvela "$corvela" "set CORVELA"
need_tools rg python3 fincore find xargs

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
readall=""
readall_c="${BENCH_TOOLS:+$BENCH_TOOLS/readall.c}"
if command -v gcc >/dev/null && [ -n "$readall_c" ] && [ -f "$readall_c" ]; then
  gcc -O2 -pthread -o "$work/readall" "$readall_c" && readall="$work/readall"
fi

python3 - "$tree" "$runs" "$corvela" "$needle" "$readall" <<'PY'
import os, statistics, subprocess, sys, time

tree, runs, ours, needle, readall = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]

def files():
    for top, dirs, names in os.walk(tree):
        for name in names:
            path = os.path.join(top, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path

paths = list(files())
total = sum(os.path.getsize(p) for p in paths)

def evict():
    for p in paths:
        try:
            fd = os.open(p, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)

def resident():
    # fincore's resident bytes of every file, summed.
    done = subprocess.run(["xargs", "-0", "fincore", "--bytes", "--noheadings", "--raw",
                           "--output", "RES"], input="\0".join(paths), capture_output=True,
                          text=True)
    return sum(int(x) for x in done.stdout.split() if x.isdigit())

def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])

commands = {
    "ours": [ours, "search", "--hidden", "--options", "--case", "--encoding", "cp932",
             "--no-documents", "-e", needle, tree],
    "rg": ["rg", "-uuu", "-E", "none", "-l", "-F", needle, tree],
}
if readall:
    commands["readall-j8"] = [readall, "-j", "8", tree]

warm = resident()
evict()
print(f"nproc {os.cpu_count()}, load before {load()}, {runs} alternating rounds, cold file data")
print(f"{len(paths)} files, {total / 2**20:.0f} MiB; resident before the first eviction "
      f"{warm / 2**20:.0f} MiB, after it {resident() / 2**20:.1f} MiB")
times = {name: [] for name in commands}
left = []
outputs = {}
for r in range(runs):
    order = list(commands.items())
    if r % 2:
        order.reverse()
    for name, argv in order:
        evict()
        left.append(resident())
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
        outputs.setdefault(name, set()).add(len(done.stdout.splitlines()))
print(f"load after {load()}; resident before each run: at most {max(left) / 2**20:.1f} MiB")
print(f"{'command':12s} {'median s':>9s} {'MiB/s':>7s} {'output lines':>12s}")
for name, t in times.items():
    m = statistics.median(t)
    print(f"{name:12s} {m:9.3f} {total / 2**20 / m:7.0f} {sorted(outputs[name])}")

def ratio(a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))

print(f"ours / rg: {ratio('ours', 'rg'):.2f}")
if readall:
    print(f"ours / readall -j 8: {ratio('ours', 'readall-j8'):.2f}")
PY
