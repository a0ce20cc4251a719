#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again:
# it asks apt only for what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # the text of Office, OpenDocument and PDF files: ZIP, XML and PDF readers, and the OLE2
  # compound files of password-protected Office files (libolecf.h includes libbfio.h)
  libzip-dev libexpat1-dev libpoppler-cpp-dev libolecf-dev libbfio-dev
  # regular expressions in every text form (Shift_JIS, EUC-JP, UTF-8, UTF-16)
  libonig-dev
  # tests, sanitizers, fuzzing; the tests write their compound files with libgsf
  libgtest-dev libgmock-dev googletest clang libclang-rt-14-dev libgsf-1-dev
  # command-line tests read JSON and CSV back with Python's own modules
  python3
  # format and static checks
  clang-format clang-tidy
  # benchmarks
  libbenchmark-dev ripgrep ugrep
  # benchmarks: peak memory of whole commands (GNU time)
  time
  # Qt 6 programs
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's own texts (standard dialogs, edit-box menus) in Japanese
  qt6-translations-l10n
  # window tests and fonts for the Japanese texts
  xvfb xauth fonts-noto-cjk
  # checking the windows by hand under Xvfb: screenshots (import -window root) and keys and
  # clicks sent to them (xdotool)
  imagemagick xdotool
  # the update tests make their TLS certificates with the openssl tool
  openssl
  # the file-manager and power-off tests run a private message bus of their own; the power-off
  # tests put a stand-in logind on it
  dbus-daemon python3-dbusmock
  # the Gothic faces the dialogs name: fixed-pitch for the binary view's columns
  fonts-ipafont-gothic
  # the Debian package (cpack: dpkg-shlibdeps, file) and its checks
  dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# The environment reaches apt through sudo only on its command line (sudo resets the rest), so
# debconf asks nothing.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  # A user who may not use sudo is told what to do instead of only sudo's refusal.
  if ! { command -v sudo && { sudo -n -l apt-get || sudo -l apt-get; }; } >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Installing them needs root rights, and $(id -un) may not use sudo here." >&2
    echo "Ask the administrator to run as root:  $(cd "$(dirname "$0")" && pwd)/$(basename "$0")" >&2
    echo "(or: apt-get install ${missing[*]}), then run this again." >&2
    exit 1
  fi
  as_root=(sudo DEBIAN_FRONTEND=noninteractive)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
