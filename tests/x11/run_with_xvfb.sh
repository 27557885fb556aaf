#!/usr/bin/env bash
# Runs a command on a private Xvfb display (1920x1080x24), optionally under
# the jwm window manager, and cleans up afterwards.
#   run_with_xvfb.sh [--wm] command [args...]
# The display number is chosen by Xvfb itself (-displayfd), so parallel runs
# never collide. The command's exit status is the script's.
set -uo pipefail

wm=0
if [ "${1:-}" = "--wm" ]; then
  wm=1
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--wm] command [args...]" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velistra-xvfb.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=../../scripts/virtual-display.sh
. "$(dirname "$0")/../../scripts/virtual-display.sh"
start_xvfb "$tmp" || exit 1
# Everything that might read or write a home folder gets the temporary one.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1  # GTK dialogs: no accessibility bus to wait for

if [ "$wm" = 1 ]; then
  start_jwm "$tmp" || exit 1
fi

"$@"
exit $?
