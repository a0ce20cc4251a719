#!/usr/bin/env bash
# Builds the threaded core tests (search runs, the walker, the scanners, the result set's
# background reads) with ThreadSanitizer and runs them; any race fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build-tsan}"
targets=(engine/walker_tests engine/engine_scanner_tests resultview/resultview_core_tests)
BUILD_TARGETS="${targets[*]##*/}" "$root/scripts/build.sh" --no-warn-unused-cli \
  -DCORVELA_WITH_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCORVELA_TSAN=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
for target in "${targets[@]}"; do
  echo "$target"
  timeout 900 "$BUILD_DIR/tests/$target" --gtest_brief=1
done
