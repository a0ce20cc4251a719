#!/usr/bin/env bash
# Sets up the machine, builds what the desktop program needs (CorvelaBeta, the help program
# Pagolin and its page; no tests) showing the build's progress, and starts CorvelaBeta.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
BUILD_TARGETS="CorvelaBeta Pagolin help_page" "$root/scripts/build.sh"
exec "$BUILD_DIR/src/app/CorvelaBeta" "$@"
