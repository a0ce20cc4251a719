#!/usr/bin/env bash
# Builds the core and its tests alone (windows off, Qt made unfindable, so any Qt in the core
# fails the build) with AddressSanitizer and UndefinedBehaviorSanitizer, and runs the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build-sanitize}"
"$root/scripts/build.sh" --no-warn-unused-cli -DCORVELA_WITH_GUI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCORVELA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A test that hangs fails after the timeout instead of holding CI.
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -j "$(nproc)"
