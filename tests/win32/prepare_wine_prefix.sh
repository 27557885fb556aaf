#!/usr/bin/env bash
# Prepares the Wine prefix that every Windows test starts from as a copy:
#   prepare_wine_prefix.sh DIR
# Wine's first start in a new prefix takes long (it installs the system);
# this is done once per test run. Exits 77 (skipped) when Wine is missing.
set -uo pipefail

[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
  echo "Windows tests skipped: Wine is not installed (wine, wine64)"
  exit 77
fi

rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
log="$dir.log"
export WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY  # the installation needs no screen
# Wine links the profile's Documents, Desktop and the like to the home
# folder: a scratch one here, replaced by folders of the prefix below, so
# that no test writes outside its copy.
home=$(mktemp -d "${TMPDIR:-/tmp}/velistra-wine-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home
# Japanese in the dialogs and the icon's menu: the default UI fonts have no
# CJK glyphs, so each links to Noto Sans CJK, which sits in the prefix's own
# font folder (a link to the system's file) where the font links look.
cjk_font=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
# The server is started here with its output in the log: one that wine starts
# by itself would inherit our output and keep ctest waiting for it.
{
  wineserver </dev/null
  wine wineboot -i </dev/null
  # A crashing test ends with a backtrace instead of waiting for a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null
  if [ -f "$cjk_font" ]; then
    for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "MS UI Gothic"; do
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
        /t REG_MULTI_SZ /d "NotoSansCJK-Regular.ttc,Noto Sans CJK JP" /f </dev/null
    done
  fi
  wineserver -w
} >"$log" 2>&1
if [ -f "$cjk_font" ]; then
  ln -sf "$cjk_font" "$dir/drive_c/windows/Fonts/NotoSansCJK-Regular.ttc"
else
  echo "warning: $cjk_font is missing (fonts-noto-cjk): Japanese shows as boxes in Wine's dialogs" >&2
fi
find "$dir/drive_c/users" -mindepth 2 -maxdepth 2 -type l -exec sh -c 'rm "$1" && mkdir "$1"' _ {} \;
if [ ! -f "$dir/system.reg" ] || [ ! -d "$dir/drive_c/windows/system32" ]; then
  echo "Wine could not prepare a prefix in $dir:" >&2
  cat "$log" >&2
  exit 1
fi
echo "Wine prefix ready: $dir ($(wine --version 2>/dev/null))"
