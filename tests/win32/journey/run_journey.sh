#!/usr/bin/env bash
# The Windows journey in a Wine session of its own (wine_session.sh) with a
# window manager, so that notepad takes the focus as on a desktop:
#   run_journey.sh --template DIR velistra.exe            (the MCP journey)
#   run_journey.sh --template DIR velistra.exe RECORDER PRESSER
#       (the window journey; RECORDER is win32_args_recorder.exe, the
#       stand-in browser, PRESSER win32_press_key.exe)
# Exits 77 (skipped) when Wine, node, the SDK (npm ci in tests/mcp/client)
# or the X tools are missing.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ "${1:-}" = "--template" ] && { [ $# -eq 3 ] || [ $# -eq 5 ]; } ||
  { echo "usage: $0 --template DIR velistra.exe [RECORDER PRESSER]" >&2; exit 2; }
template=$2
exe=$3
recorder=${4:-}
presser=${5:-}
for tool in node xdotool xwininfo xclip import jwm; do
  command -v "$tool" >/dev/null 2>&1 || { echo "journey skipped: $tool is not installed"; exit 77; }
done
if [ ! -f "$here/../../mcp/client/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  echo "journey skipped: npm ci has not run in tests/mcp/client"
  exit 77
fi

# shellcheck source=../wine_session.sh
. "$here/../wine_session.sh"
wine_session_start "$template" --wm
started=$?
[ "$started" -eq 0 ] || exit "$started"

if [ -n "$recorder" ]; then
  node "$here/window_journey.mjs" "$exe" "$recorder" "$presser" </dev/null
else
  node "$here/journey.mjs" "$exe" </dev/null
fi
rc=$?
if [ "$rc" -ne 0 ]; then
  out=${VELISTRA_JOURNEY_OUT:-$(dirname "$template")}
  mkdir -p "$out"
  import -window root "$out/journey-failed.png" 2>/dev/null && echo "the screen at the failure: $out/journey-failed.png"
  for f in "$VELISTRA_TEST_DIR"/*.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):"; tail -40 "$f"; }
  done
fi
exit "$rc"
