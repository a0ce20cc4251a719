#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every source of src/: the core, the command line
# and the Qt programs, from a configure-only build; any finding fails the run. Qt's generated code
# (moc output, resources) lives in the build folder and is never checked: only the files under
# src/ are given, and .clang-tidy reports only the headers directly in a folder of src/.
# TIDY_JOBS sets the number of parallel runs (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${TIDY_BUILD_DIR:-$root/build-tidy}"
cmake -S "$root" -B "$build" -G Ninja --no-warn-unused-cli >/dev/null
run-clang-tidy -p "$build" -quiet -j "${TIDY_JOBS:-$(nproc)}" "$root/src/" >"$build/tidy.log" 2>&1 || {
  grep -E -A3 '(warning|error):' "$build/tidy.log" | head -n 120
  exit 1
}
echo "clang-tidy: no findings"
