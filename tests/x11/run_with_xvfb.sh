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

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tmp/display" \
  >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$tmp/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
# Everything that might read or write a home folder gets the temporary one.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1  # GTK dialogs: no accessibility bus to wait for

if [ "$wm" = 1 ]; then
  # A minimal configuration: no tray, no start-up programs, focus follows click.
  cat >"$HOME/.jwmrc" <<'JWM'
<?xml version="1.0"?>
<JWM>
  <FocusModel>click</FocusModel>
  <Desktops width="1" height="1"/>
</JWM>
JWM
  jwm >"$tmp/jwm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "jwm did not start:" >&2
    cat "$tmp/jwm.log" >&2
    exit 1
  fi
fi

"$@"
exit $?
