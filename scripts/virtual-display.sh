# Sourced by scripts/run.sh and tests/x11/run_with_xvfb.sh: a private Xvfb
# display (1920x1080x24), optionally with the jwm window manager.
#   start_xvfb TMPDIR      sets DISPLAY and xvfb_pid, or fails with Xvfb's log
#   start_jwm TMPDIR       sets wm_pid once the manager runs, or fails with its log
# The display number is chosen by Xvfb itself (-displayfd), so parallel runs
# never collide.

start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
}

start_jwm() {
  local dir=$1
  # A minimal configuration: no tray, no start-up programs, focus follows click.
  cat >"$dir/jwmrc" <<'JWM'
<?xml version="1.0"?>
<JWM>
  <FocusModel>click</FocusModel>
  <Desktops width="1" height="1"/>
</JWM>
JWM
  jwm -f "$dir/jwmrc" >"$dir/jwm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  echo "jwm did not start:" >&2
  cat "$dir/jwm.log" >&2
  return 1
}
