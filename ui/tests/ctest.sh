#!/bin/sh
# One group of the web UI's tests, as ctest runs it: typecheck, unit or browser.
# Exit code 77 tells ctest the group was skipped.
set -eu
cd "$(dirname "$0")/.."
if [ ! -f node_modules/vitest/package.json ]; then
  echo "ui: node_modules is missing; run scripts/install-deps.sh (npm ci in ui/)" >&2
  exit 1
fi
case "${1:-}" in
  typecheck) exec node node_modules/typescript/bin/tsc --noEmit -p tsconfig.json ;;
  unit) exec node node_modules/vitest/vitest.mjs run ;;
  browser)
    chromium=${VELISTRA_CHROMIUM:-/usr/bin/chromium}
    if [ ! -x "$chromium" ]; then
      echo "ui: $chromium not found (Debian package chromium): skipping the browser tests"
      exit 77
    fi
    exec node node_modules/vitest/vitest.mjs run --config vitest.browser.config.ts ;;
  *) echo "usage: $0 typecheck|unit|browser" >&2; exit 2 ;;
esac
