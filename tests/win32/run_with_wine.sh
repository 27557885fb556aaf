#!/usr/bin/env bash
# Runs a Windows test executable under Wine on a private Xvfb display:
#   run_with_wine.sh --template DIR program.exe [args...]
# Each run gets its own copy of the prepared prefix (hard links where Wine
# only reads, real copies of what it rewrites), its own Xvfb (-displayfd, so
# parallel runs never collide) and its own wineserver, started before the
# program with its output in files: a server or a Wine service that inherited
# ctest's pipe would keep ctest waiting. The program's output goes to files
# as well and is printed when everything has ended. Exits 77 (skipped) when
# Wine is missing.
set -uo pipefail

template=
if [ "${1:-}" = "--template" ]; then
  template=$2
  shift 2
fi
[ -n "$template" ] && [ $# -ge 1 ] || { echo "usage: $0 --template DIR program.exe [args...]" >&2; exit 2; }
if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
  echo "Windows tests skipped: Wine is not installed (wine, wine64)"
  exit 77
fi
if [ ! -f "$template/system.reg" ]; then
  echo "no prepared Wine prefix in $template (prepare_wine_prefix.sh runs first)" >&2
  exit 1
fi

tmp=$(mktemp -d "$(dirname "$template")/run.XXXXXX")
xvfb_pid=
server_started=0
cleanup() {
  if [ "$server_started" = 1 ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

prefix=$tmp/prefix
if cp -al "$template" "$prefix" 2>/dev/null; then
  # Files that Wine rewrites in place must not be shared with the template.
  (cd "$template" && find . -type f \( -name '*.reg' -o -name '*.ini' \) -print0) |
    while IFS= read -r -d '' f; do cp --remove-destination -p "$template/$f" "$prefix/$f"; done
else
  rm -rf "$prefix"
  cp -a "$template" "$prefix"
fi

# shellcheck source=../../scripts/virtual-display.sh
. "$(dirname "$0")/../../scripts/virtual-display.sh"
start_xvfb "$tmp" || exit 1
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
# A folder of the test's own on the Unix side (files that xclip and the like write).
export VELISTRA_TEST_DIR=$tmp/work
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VELISTRA_TEST_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

wineserver -p </dev/null >"$tmp/wineserver.log" 2>&1
server_started=1
wine "$@" </dev/null >"$tmp/stdout" 2>"$tmp/stderr"
rc=$?
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
server_started=0
cat "$tmp/stdout"
if [ "$rc" -ne 0 ]; then
  echo "--- exit status $rc; Wine's messages:"
  cat "$tmp/stderr"
fi
exit "$rc"
