#!/usr/bin/env bash
# Runs a Windows test executable under Wine on a private Xvfb display:
#   run_with_wine.sh [--wm] --template DIR program.exe [args...]
# Each run gets its own copy of the prepared prefix (hard links where Wine
# only reads, real copies of what it rewrites), its own Xvfb and its own
# wineserver (wine_session.sh). The program's output goes to files and is
# printed when everything has ended. With --wm the display has a window
# manager (jwm), as a desktop has. A program still running after
# VELISTRA_WINE_TIMEOUT seconds (default 100) is ended: exit 124. Exits 77
# (skipped) when Wine is missing.
set -uo pipefail

template=
wm=
if [ "${1:-}" = "--wm" ]; then
  wm=--wm
  shift
fi
if [ "${1:-}" = "--template" ]; then
  template=$2
  shift 2
fi
[ -n "$template" ] && [ $# -ge 1 ] || { echo "usage: $0 --template DIR program.exe [args...]" >&2; exit 2; }

# shellcheck source=wine_session.sh
. "$(dirname "$0")/wine_session.sh"
wine_session_start "$template" $wm
started=$?
[ "$started" -eq 0 ] || exit "$started"

out=$wine_tmp/stdout err=$wine_tmp/stderr
# Ended here before ctest's own limit ends the script with SIGKILL, which
# would print nothing of a hung test and leave its wineserver behind.
limit=${VELISTRA_WINE_TIMEOUT:-100}
timeout -k 10 "$limit" wine "$@" </dev/null >"$out" 2>"$err"
rc=$?
[ "$rc" -eq 124 ] && echo "--- ended after ${limit} s (VELISTRA_WINE_TIMEOUT); the output so far:"
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
wine_server_started=0
cat "$out"
if [ "$rc" -ne 0 ]; then
  echo "--- exit status $rc; Wine's messages:"
  cat "$err"
fi
exit "$rc"
