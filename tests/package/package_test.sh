#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, unpacked into a
# scratch root, its files, desktop entry and metainfo checked, and the
# unpacked program started on the display that run_with_xvfb.sh gives (with a
# private HOME) until its MCP server answers and its window carries the class
# the desktop entry names.
#   package_test.sh CPackConfig.cmake VERSION OUT
set -uo pipefail
config=$1
version=$2
out=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velistra-package.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/program.log" ] && { echo "--- program" >&2; cat "$tmp/program.log" >&2; }
  exit 1
}
mkdir -p "$out"

cpack --config "$config" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb="$tmp/pkg/velistra_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$tmp/pkg")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velistra ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Description)" = "マウス・キーボード自動化ツール" ] || fail "Description: $(field Description)"
depends=$(field Depends)
# Computed from the executable's libraries, plus the web engine it opens itself.
for lib in 'libc6 (>= ' 'libgtk-3-0 (>= ' 'libcurl4 (>= ' libwebkit2gtk-4.1-0; do
  [[ ", $depends," == *", $lib"* ]] || fail "Depends lacks $lib: $depends"
done
recommends=$(field Recommends)
for p in zenity libtesseract5 tesseract-ocr-eng tesseract-ocr-jpn; do
  [[ ", $recommends," == *", $p,"* ]] || fail "Recommends lacks $p: $recommends"
done

root="$tmp/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
bin="$root/usr/bin/velistra"
entry="$root/usr/share/applications/com.velistra.app.desktop"
[ -x "$bin" ] || fail "no executable usr/bin/velistra"
for icon in 32x32:32 128x128:128 128x128@2:256; do
  png="$root/usr/share/icons/hicolor/${icon%%:*}/apps/com.velistra.app.png"
  size=${icon##*:}
  file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
done
[ -f "$root/usr/share/metainfo/com.velistra.app.metainfo.xml" ] || fail "no metainfo"

desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
appstreamcli validate-tree --no-net "$root" >"$tmp/appstream.log" 2>&1 || { cat "$tmp/appstream.log" >&2; fail "appstreamcli refused the metainfo"; }
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = /usr/bin/velistra ] || fail "Exec=$(value Exec)"
[ "$(value Name)" = velistra ] || fail "Name=$(value Name)"
[ "$(value Comment)" = "マウス・キーボード自動化ツール" ] || fail "Comment=$(value Comment)"
[ "$(value Icon)" = com.velistra.app ] || fail "Icon=$(value Icon)"
wm_class=$(value StartupWMClass)

# The unpacked program, with a data folder of its own and any free MCP port.
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME/velistra" "$XDG_DATA_HOME"
echo '{"mcp_port": 0}' >"$XDG_CONFIG_HOME/velistra/settings.json"
# The trace says when the main window's page has come up through the bridge.
VELISTRA_TRACE_STARTUP=1 "$bin" 2>"$tmp/program.log" &
pid=$!
address=
for _ in $(seq 1200); do
  address=$(sed -n 's/^\[MCP\] サーバー起動: \(http:[^ ]*\)$/\1/p' "$tmp/program.log")
  [ -n "$address" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
  sleep 0.05
done
[ -n "$address" ] || fail "no MCP start-up line"
token=$(cat "$XDG_CONFIG_HOME/velistra/mcp-token.txt")
answer=$(curl -sS --max-time 20 -X POST "$address?token=$token" -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' \
  -d '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"package-test","version":"1"}}}')
[[ "$answer" == *'"serverInfo"'* ]] || fail "MCP answered: $answer"

# The main window is grouped under the entry: its class is the entry's.
window=
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --class "^${wm_class//./\\.}\$" 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "no visible window of class $wm_class: $(xprop -root _NET_CLIENT_LIST)"
xprop -id "$window" WM_CLASS | grep -qF "= \"velistra\", \"$wm_class\"" || fail "$(xprop -id "$window" WM_CLASS)"
for _ in $(seq 1200); do
  grep -q '^\[startup\] main ready ' "$tmp/program.log" && break
  sleep 0.05
done
grep -q '^\[startup\] main ready ' "$tmp/program.log" || fail "the main page never said it was ready"
import -window root "$out/installed.png" 2>/dev/null || true

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "SIGTERM ended the program with code $rc"
echo "package $(basename "$deb") checked"
