#!/usr/bin/env python3
"""`corvela search` under an address-space limit: every file that holds the content is either
printed or named on standard error, and a search that could not read everything exits 2; never
a signal, never a quiet "not found".

Usage: cli_memory_test.py CORVELA [sanitized]
"""
import os
import resource
import subprocess
import sys
import tempfile

corvela = sys.argv[1]
if len(sys.argv) > 2 and sys.argv[2] == "sanitized":
    print("skipped: the sanitizers reserve more address space than any limit tried here")
    sys.exit(77)

FILES = 300
failures = []
tight = 0  # runs in which something could not be read

with tempfile.TemporaryDirectory(prefix="corvela-mem-") as tree:
    names = set()
    for i in range(FILES):
        path = os.path.join(tree, f"f{i:03}.txt")
        with open(path, "wb") as f:
            f.write(b"before Content after\n")
        names.add(path)

    # From a limit where few threads start to one where most have room: somewhere in between
    # the buffers of some scanners cannot be had.
    for threads in (8, 15):
        for mib in range(40, 400, 24):
            limit = mib << 20

            def limited(limit=limit):
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

            p = subprocess.run(
                [corvela, "search", "--threads", str(threads), "-e", "Content", tree],
                capture_output=True, timeout=120, preexec_fn=limited)
            case = f"{threads} threads, {mib} MiB"
            if p.returncode < 0:
                failures.append(f"{case}: killed by signal {-p.returncode}")
                continue
            printed = {line.rsplit(b"=", 1)[0].decode() for line in p.stdout.splitlines()}
            err = p.stderr.decode("utf-8", "replace").splitlines()
            named = {line.split(": ")[1] for line in err
                     if line.startswith("corvela search: ") and line.count(": ") >= 2
                     and line.split(": ")[1] in names}
            if p.returncode == 0:
                if printed != names or err:
                    failures.append(f"{case}: exit 0 with {len(printed)} of {FILES} hits, "
                                    f"stderr {err[:2]}")
            elif p.returncode == 2:
                tight += 1
                if not err:
                    failures.append(f"{case}: exit 2 without a message")
                lost = names - printed - named
                # A run that ended early says so in a line that names no file.
                ended = any(line.split(": ")[1] not in names for line in err if ": " in line)
                if lost and not ended:
                    failures.append(f"{case}: {len(lost)} files neither printed nor named")
            elif p.returncode != 0:
                failures.append(f"{case}: exit {p.returncode}, stderr {err[:2]}")

if tight == 0:
    print("note: no limit tried here was tight enough to fail a read")
for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
