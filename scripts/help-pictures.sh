#!/usr/bin/env bash
# Takes the help page's pictures from the real windows, under a private Xvfb display, into
# resources/help/images/ (or the folder given). Needs the project built (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/resources/help/images}"
cmake --build "$build" --target help_pictures >/dev/null
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb"' EXIT
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/tests/help/help_pictures" "$out"
