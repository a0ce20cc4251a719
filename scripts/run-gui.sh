#!/usr/bin/env bash
# Sets up the machine, builds, and starts the CorvelaBeta desktop program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target CorvelaBeta -j "$(nproc)" >/dev/null
exec "$BUILD_DIR/src/mainwindow/CorvelaBeta" "$@"
