#!/usr/bin/env bash
# Renders the program's icon CorvelaBeta.svg into the PNG sizes that the desktop's icon theme and
# the windows use (CorvelaBeta-<size>.png). Needs rsvg-convert (Debian package librsvg2-bin); the
# PNGs are kept in the repository, so only a change of the drawing needs this script.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" CorvelaBeta.svg -o "CorvelaBeta-$size.png"
done
