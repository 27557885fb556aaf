# Sourced by run_with_wine.sh and the journey: one Wine session of its own.
#   wine_session_start TEMPLATE [--wm]
#       a copy of the prepared prefix in a new folder ($wine_tmp), its own
#       Xvfb (-displayfd, so parallel runs never collide), with --wm the jwm
#       window manager on it, and its own wineserver, started before any
#       program with its output in a file (a server or a Wine service that
#       inherited ctest's pipe would keep ctest waiting). Sets and exports
#       WINEPREFIX, DISPLAY, HOME, XDG_RUNTIME_DIR, VELISTRA_TEST_DIR.
#   wine_session_end
#       ends the server, the manager and Xvfb, and removes the folder; the
#       EXIT trap calls it.
# Returns 77 (skipped) when Wine is missing, 1 when a part does not start.

wine_tmp=
xvfb_pid=
wm_pid=
wine_server_started=0

wine_session_end() {
  if [ "$wine_server_started" = 1 ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wine_server_started=0
  fi
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  wm_pid=
  xvfb_pid=
  [ -n "$wine_tmp" ] && rm -rf "$wine_tmp"
  wine_tmp=
}

wine_session_start() {
  local template=$1 with_wm=${2:-}
  if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
    echo "Windows tests skipped: Wine is not installed (wine, wine64)"
    return 77
  fi
  if [ ! -f "$template/system.reg" ]; then
    echo "no prepared Wine prefix in $template (prepare_wine_prefix.sh runs first)" >&2
    return 1
  fi
  wine_tmp=$(mktemp -d "$(dirname "$template")/run.XXXXXX")
  trap wine_session_end EXIT
  trap 'exit 143' INT TERM

  local prefix=$wine_tmp/prefix
  if cp -al "$template" "$prefix" 2>/dev/null; then
    # Files that Wine rewrites in place must not be shared with the template.
    (cd "$template" && find . -type f \( -name '*.reg' -o -name '*.ini' \) -print0) |
      while IFS= read -r -d '' f; do cp --remove-destination -p "$template/$f" "$prefix/$f"; done
  else
    rm -rf "$prefix"
    cp -a "$template" "$prefix"
  fi

  # shellcheck source=../../scripts/virtual-display.sh
  . "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display.sh"
  start_xvfb "$wine_tmp" || return 1
  if [ "$with_wm" = --wm ]; then
    start_jwm "$wine_tmp" || return 1
  fi
  export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME=$wine_tmp/home XDG_RUNTIME_DIR=$wine_tmp/run
  # A folder of the test's own on the Unix side (files that xclip and the like write).
  export VELISTRA_TEST_DIR=$wine_tmp/work
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$VELISTRA_TEST_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"

  wineserver -p </dev/null >"$wine_tmp/wineserver.log" 2>&1
  wine_server_started=1
}
