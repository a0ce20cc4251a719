#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would meet it: lintian, the desktop
# entry and the metainfo through their validators, `dpkg -i`, the installed programs started
# from /usr (the windows offscreen), then `dpkg -r`, after which none of its files may be left.
# Installs into this machine's /usr: meant for CI and throwaway machines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="$("$root/scripts/package.sh" | tail -n 1)"
echo "package: $deb"

fail() {
  echo "package check: $*" >&2
  exit 1
}

lintian --fail-on error,warning --suppress-tags package-contains-documentation-outside-usr-share-doc \
  "$deb"

work="$(mktemp -d)"
installed=0
cleanup() {
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  if [ "$installed" -eq 1 ]; then dpkg -r corvela >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

dpkg -i "$deb"
installed=1
dpkg -L corvela >"$work/files"

desktop-file-validate /usr/share/applications/jp.velto.CorvelaBeta.desktop
appstreamcli validate --no-net --no-color /usr/share/metainfo/jp.velto.CorvelaBeta.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/jp.velto.CorvelaBeta.png" ] ||
    fail "no ${size}x${size} icon"
done
gzip -t /usr/share/man/man1/corvela.1.gz /usr/share/man/man1/CorvelaBeta.1.gz

# The command: its version and a search for Shift-JIS text.
version="$(/usr/bin/corvela --version)"
echo "$version"
[[ "$version" == "corvela "[0-9]* ]] || fail "corvela --version says [$version]"
/usr/bin/corvela --help >/dev/null
mkdir -p "$work/docs/sub"
printf 'ファイルの中身: こんにちは\n' | iconv -f UTF-8 -t CP932 >"$work/docs/sub/hello.txt"
printf 'nothing here\n' >"$work/docs/other.txt"
found="$(/usr/bin/corvela search -e 'こんにちは' "$work/docs")"
[ "$found" = "$work/docs/sub/hello.txt=16" ] || fail "corvela search found [$found]"
# A PDF's text, read by the installed PDF text helper.
mkdir -p "$work/pdf"
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 100]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>endobj\n4 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n5 0 obj<</Length 44>>stream\nBT /F1 12 Tf 10 50 Td (secret words) Tj ET\nendstream endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' >"$work/pdf/t.pdf"
found="$(/usr/bin/corvela search -e 'secret words' "$work/pdf")"
[ "$found" = "$work/pdf/t.pdf=1" ] || fail "corvela search in a PDF found [$found]"

# The windows, offscreen, with a home of their own: each must come up and stay up.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
stays_up() {  # NAME SIGN COMMAND...: 3 s after its start the program runs and SIGN exists
  local name="$1" sign="$2"
  shift 2
  "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$work/$name.log" >&2
    fail "$name ended by itself"
  fi
  [ -e "$sign" ] || fail "$name runs but made no $sign"
  kill "$pid"
  wait "$pid" || true
  echo "$name came up"
}
# CorvelaBeta holds its one-copy lock; Pagolin listens on the help socket.
stays_up CorvelaBeta "$XDG_RUNTIME_DIR/Corvela β.lock" /usr/bin/CorvelaBeta
stays_up Pagolin "$XDG_RUNTIME_DIR/TVeltoHelpDlg" \
  /usr/libexec/corvela/Pagolin /usr/share/corvela/Help/CorvelaBeta.html#fileview

dpkg -r corvela
installed=0
left=0
while IFS= read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then
    echo "left after removal: $path" >&2
    left=1
  fi
done <"$work/files"
for dir in /usr/libexec/corvela /usr/share/corvela /usr/share/doc/corvela; do
  if [ -e "$dir" ]; then
    echo "left after removal: $dir" >&2
    left=1
  fi
done
[ "$left" -eq 0 ] || fail "files left after dpkg -r"
echo "package check passed"
