#!/usr/bin/env bash
# The command that runs velistra: installs what is missing (the same installer
# as the tests), builds a release build and starts the program on your X11
# display. Without a display it starts a virtual one (Xvfb with the jwm window
# manager) and says how to reach the program's MCP server.
#   VELISTRA_PROGRAM=path   run an already built program instead of building
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${VELISTRA_PROGRAM:-}" ]; then
  program=$VELISTRA_PROGRAM
else
  scripts/install-deps.sh
  build=${VELISTRA_RELEASE_DIR:-build-release}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELISTRA_TESTS=OFF -DVELISTRA_BENCH=OFF >/dev/null
  cmake --build "$build" --target velistra -j "$(nproc)"
  program=$build/src/main/velistra
fi

if [ -n "${DISPLAY:-}" ] && xprop -root >/dev/null 2>&1; then
  exec "$program"
fi

config=${XDG_CONFIG_HOME:-$HOME/.config}/velistra
port=39000
if [ -f "$config/settings.json" ]; then
  p=$(sed -n 's/.*"mcp_port"[[:space:]]*:[[:space:]]*\([0-9][0-9]*\).*/\1/p' "$config/settings.json" | head -1)
  [ -n "$p" ] && port=$p
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velistra-run.XXXXXX")
xvfb_pid= wm_pid= app_pid=
stop() {
  for pid in $app_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT TERM

# shellcheck source=virtual-display.sh
. scripts/virtual-display.sh
start_xvfb "$tmp" || exit 1
start_jwm "$tmp" || exit 1

"$program" &
app_pid=$!
cat <<EOF_INFO
velistra runs on the virtual display $DISPLAY (no display was set).
  MCP server: http://127.0.0.1:$port/mcp?token=<token>
  the token:  $config/mcp-token.txt (made when the program starts)
  a picture of the screen: DISPLAY=$DISPLAY import -window root screen.png
Press Ctrl+C to stop it.
EOF_INFO
set +e
wait "$app_pid"
code=$?
app_pid=
exit "$code"
