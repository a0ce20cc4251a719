#!/usr/bin/env bash
# Sets up the machine, builds the command (only it: no tests, no windows), and runs it with the
# given arguments. The build's progress goes to the error stream, so the command's own output
# stays as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
BUILD_TARGETS=corvela "$root/scripts/build.sh" >&2
exec "$BUILD_DIR/src/cli/corvela" "$@"
