#!/usr/bin/env bash
# Sets up the machine, builds, and runs the program with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
exec "$BUILD_DIR/src/cli/corvela" "$@"
