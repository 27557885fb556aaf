#!/usr/bin/env bash
# Runs a Windows test executable under Wine (run_with_wine.sh) beside the
# HTTPS servers of tls_test_server.py, whose server.json it names in
# VELISTRA_TLS_TEST_SERVER:
#   run_tls_test.sh --template DIR test.exe [args...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ "${1:-}" = "--template" ] && [ $# -ge 3 ] || { echo "usage: $0 --template DIR test.exe [args...]" >&2; exit 2; }
command -v openssl >/dev/null 2>&1 || { echo "skipped: openssl is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/velistra-tls.XXXXXX")
python3 "$here/tls_test_server.py" "$work" </dev/null >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 300); do
  [ -f "$work/server.json" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
[ -f "$work/server.json" ] || { echo "the test servers did not start"; exit 1; }
VELISTRA_TLS_TEST_SERVER="Z:$work/server.json" "$here/../win32/run_with_wine.sh" "$@"
