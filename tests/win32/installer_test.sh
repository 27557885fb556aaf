#!/usr/bin/env bash
# The installer under Wine, as a user runs it: a silent install for this user
# (files, Start-menu shortcut, uninstall entry), a start of the installed
# program (its MCP server listens), and a silent uninstall while it runs,
# which ends the program with code 0 and leaves the data folder as it was.
#   installer_test.sh --template DIR velistra-<version>-setup.exe VERSION
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ "${1:-}" = "--template" ] && [ $# -eq 4 ] || { echo "usage: $0 --template DIR setup.exe VERSION" >&2; exit 2; }
template=$2
setup=$3
version=$4

# shellcheck source=wine_session.sh
. "$here/wine_session.sh"
wine_session_start "$template"
started=$?
[ "$started" -eq 0 ] || exit "$started"

failures=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

user=$(ls "$WINEPREFIX/drive_c/users" | grep -v '^Public$' | head -1)
profile=$WINEPREFIX/drive_c/users/$user
instdir=$profile/AppData/Local/Programs/velistra
data=$profile/AppData/Roaming/velistra
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/velistra.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\velistra'
reg_value() { wine reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
key_present() { wine reg query "$key" </dev/null >/dev/null 2>&1; }

# The data folder of a user who ran velistra before: a port of this run's own
# and a file of the user's.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$data/scripts"
printf '{"record_hotkey":"F9","play_hotkey":"F5","pause_hotkey":"F6","find_image_threshold":0.8,"mouse_move_interval_ms":16,"use_relative_coords":false,"mcp_port":%s}\n' \
  "$port" >"$data/settings.json"
echo "the user's own" >"$data/scripts/mine.txt"

wine "$setup" /S </dev/null >"$wine_tmp/setup.log" 2>&1
check "the silent install ends with code 0" [ $? -eq 0 ]
check "velistra.exe is in %LOCALAPPDATA%\\Programs\\velistra" [ -f "$instdir/velistra.exe" ]
check "the uninstaller is beside it" [ -f "$instdir/uninstall.exe" ]
ocr_data() { [ -s "$instdir/tessdata/eng.traineddata" ] && [ -s "$instdir/tessdata/jpn.traineddata" ]; }
check "the OCR language data is in its tessdata folder" ocr_data
check "the Start menu has its shortcut" [ -f "$shortcut" ]
check "the uninstall entry names velistra" [ "$(reg_value DisplayName)" = velistra ]
check "the uninstall entry says $version" [ "$(reg_value DisplayVersion)" = "$version" ]
check "the uninstall entry names the publisher" [ -n "$(reg_value Publisher)" ]
check "the uninstall entry's icon is the program's" \
  [ "$(reg_value DisplayIcon)" = "C:\\users\\$user\\AppData\\Local\\Programs\\velistra\\velistra.exe,0" ]
size=$(reg_value EstimatedSize)
check "the uninstall entry gives the size in KB ($size)" [ $((size)) -gt 1000 ]
check "the uninstall entry's command is the uninstaller" \
  [ "$(reg_value UninstallString)" = "\"C:\\users\\$user\\AppData\\Local\\Programs\\velistra\\uninstall.exe\"" ]

port_open() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
port_closed() { ! port_open; }
# The Windows process ids of the running velistra.exe copies.
velistra_pids() {
  wine wmic process get Name,ProcessId </dev/null 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' |
    awk 'tolower($1) == "velistra.exe" { print $2 }'
}
no_velistra() { [ -z "$(velistra_pids)" ]; }
ended() { ! kill -0 "$program" 2>/dev/null; }
wait_program() {  # sets code to $program's exit code, once it ended
  if wait_for 30 ended; then
    wait "$program"
    code=$?
  else
    code=running
  fi
}

# The installed program, as the shortcut starts it (windowless here: no browser).
wine "$instdir/velistra.exe" --headless </dev/null >"$wine_tmp/velistra.log" 2>&1 &
program=$!
check "the installed program's MCP server listens" wait_for 60 port_open

# An update: the passive installer waits for the copy it was handed, which
# ends by itself (here as the uninstaller ends it), then starts the program.
pid=$(velistra_pids | head -1)
rm -f "$shortcut"
wine "$setup" /PASSIVE "/PID=$pid" </dev/null >"$wine_tmp/passive.log" 2>&1 &
passive=$!
sleep 3
waiting() { kill -0 "$passive" 2>/dev/null && [ ! -e "$shortcut" ]; }
check "the passive install waits for velistra.exe (pid $pid)" waiting
wine "$instdir/velistra.exe" --quit </dev/null >"$wine_tmp/quit.log" 2>&1
check "velistra.exe --quit ends the running copy and waits for it" [ $? -eq 0 ]
wait_program
check "the running copy ends with code 0 (it gave $code)" [ "$code" = 0 ]
wait_for 90 bash -c "! kill -0 $passive 2>/dev/null"
wait "$passive"
check "the passive install ends with code 0" [ $? -eq 0 ]
check "the passive install put the shortcut back" [ -f "$shortcut" ]
check "the passive install started the program again" wait_for 60 port_open
restarted=$(velistra_pids | head -1)
check "the program that runs now is a new one ($pid, then ${restarted:-none})" [ -n "$restarted" -a "$restarted" != "$pid" ]
wine "$instdir/velistra.exe" --quit </dev/null >>"$wine_tmp/quit.log" 2>&1
check "velistra.exe --quit ends the copy the installer started" wait_for 30 no_velistra

wine "$instdir/velistra.exe" --headless </dev/null >"$wine_tmp/velistra.log" 2>&1 &
program=$!
check "the installed program starts again" wait_for 60 port_open

# The uninstaller copies itself away and returns at once; its copy asks the
# program to end and waits for it.
wine "$instdir/uninstall.exe" /S </dev/null >"$wine_tmp/uninstall.log" 2>&1
gone() { [ ! -e "$instdir" ] && ! key_present; }
check "the silent uninstall removes the folder and the entry" wait_for 90 gone
check "the Start menu shortcut is gone" [ ! -e "$shortcut" ]
wait_program
check "the running program was ended with code 0 (it gave $code)" [ "$code" = 0 ]
check "the data folder stays: the user's file" [ "$(cat "$data/scripts/mine.txt" 2>/dev/null)" = "the user's own" ]
kept() { [ -f "$data/settings.json" ] && [ -s "$data/mcp-token.txt" ]; }
check "the data folder stays: the settings and the token" kept

if [ "$failures" -ne 0 ]; then
  for f in setup passive quit uninstall velistra; do
    echo "--- $f.log:"
    tail -20 "$wine_tmp/$f.log"
  done
  exit 1
fi
