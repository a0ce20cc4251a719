#!/usr/bin/env bash
# Builds everything, the windows and their tests included, with AddressSanitizer (leaks too) and
# UndefinedBehaviorSanitizer, and runs the whole suite; any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build-sanitize-all}"
"$root/scripts/build.sh" -DCORVELA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A test that hangs fails after the timeout instead of holding CI.
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -j "$(nproc)"
