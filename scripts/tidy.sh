#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the core's and the command line's sources,
# from a configure-only build without the windows; any finding fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${TIDY_BUILD_DIR:-$root/build-tidy}"
cmake -S "$root" -B "$build" -G Ninja --no-warn-unused-cli -DCORVELA_WITH_GUI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "$root/src/" >"$build/tidy.log" 2>&1 || {
  grep -E -A3 '(warning|error):' "$build/tidy.log" | head -n 120
  exit 1
}
echo "clang-tidy: no findings"
