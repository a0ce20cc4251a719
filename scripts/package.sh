#!/usr/bin/env bash
# Sets up the machine, builds, and writes the Debian package corvela_<version>_<arch>.deb into
# the build folder (build/ or $BUILD_DIR); prints its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" >/dev/null
rm -f "$BUILD_DIR"/corvela_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/corvela_*.deb
