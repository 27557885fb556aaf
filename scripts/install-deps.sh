#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing velistra.
# Safe to run twice: packages already present are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t wanted < <(grep -v '^#' scripts/apt-packages.txt | tr ' ' '\n' | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machines come with Node.js; a bare Debian gets the packaged one.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The libraries of the Windows build, from Debian's sources (once per machine).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  scripts/win-libs.sh
fi

# Node packages of the UI and of the MCP client test, from their lock files.
for dir in ui tests/mcp/client; do
  if [ -f "$dir/package-lock.json" ]; then
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund)
    fi
  fi
done

# The repository's commit-msg check, where this is a git checkout and no
# other commit-msg hook is in place.
if hooks=$(git rev-parse --git-path hooks 2>/dev/null); then
  mkdir -p "$hooks"
  target="$PWD/scripts/git-hooks/commit-msg"
  current=$(readlink "$hooks/commit-msg" 2>/dev/null || true)
  if [ ! -e "$hooks/commit-msg" ] || { [ -n "$current" ] && [ "$current" != "$target" ] && [ "${current##*/scripts/git-hooks/}" = commit-msg ]; }; then
    ln -sfn "$target" "$hooks/commit-msg"
  elif [ "$current" != "$target" ]; then
    echo "install-deps: $hooks/commit-msg is not the repository's check; left as it is"
  fi
fi
