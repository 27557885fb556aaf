#!/usr/bin/env bash
# The development page source. A development build shows the page that
# `npm run dev` serves in ui/ and takes it for its own (its bridge answers);
# the program of this build holds no trace of that address; and a Release
# build with the option is refused when it is configured.
#   dev_server_test.sh SOURCE_DIR PROGRAM DEV_PROGRAM OUT
# The port is fixed, so runs of this test on one machine take turns (a lock
# in /tmp); a port held by anything else skips the test.
set -uo pipefail
src=$1
program=$2
dev_program=$3
out=$4
if [ -z "${VELISTRA_DEV_TEST_INSIDE:-}" ]; then
  exec 9>/tmp/velistra-dev-server-1420.lock
  flock 9
  if curl -s -o /dev/null http://localhost:1420/ 2>/dev/null; then
    echo "port 1420 is taken by another program: skipped"
    exit 77
  fi
  VELISTRA_DEV_TEST_INSIDE=1 exec "$src/tests/x11/run_with_xvfb.sh" --wm "$0" "$@"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velistra-dev.XXXXXX")
pid=
vite=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$vite" ] && kill -TERM -- "-$vite" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done
  exit 1
}
mkdir -p "$out"

# Only the development build knows the address.
grep -qF 'localhost:1420' "$dev_program" || fail "the development build does not name its page source"
grep -qF 'localhost:1420' "$program" && fail "the program of this build names the development server"

cmake -S "$src" -B "$tmp/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELISTRA_DEV_SERVER=ON \
  -DVELISTRA_TESTS=OFF -DVELISTRA_BENCH=OFF >"$tmp/configure.log" 2>&1 &&
  fail "a Release build with VELISTRA_DEV_SERVER was configured"
grep -q "VELISTRA_DEV_SERVER makes a development build" "$tmp/configure.log" || fail "the refusal does not say why"
rm -f "$tmp/configure.log"

cd "$src/ui" || fail "no ui/"
# vite:time names each request the server answers (uncoloured: CI=true turns colours on).
NO_COLOR=1 DEBUG=vite:time setsid npm run dev >"$tmp/vite.log" 2>&1 &
vite=$!
for _ in $(seq 1200); do
  curl -sf -o /dev/null http://localhost:1420/ && break
  kill -0 "$vite" 2>/dev/null || fail "npm run dev ended"
  sleep 0.05
done
curl -sf -o /dev/null http://localhost:1420/ || fail "the development server does not answer on port 1420"

export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME/velistra" "$XDG_DATA_HOME"
echo '{"mcp_port": 0}' >"$XDG_CONFIG_HOME/velistra/settings.json"
VELISTRA_TRACE_STARTUP=1 "$dev_program" 2>"$tmp/program.log" &
pid=$!
# "ready" comes through the bridge only from a page of the program's own origin.
for _ in $(seq 2400); do
  grep -q '^\[startup\] main ready ' "$tmp/program.log" && break
  kill -0 "$pid" 2>/dev/null || fail "the development build ended"
  sleep 0.05
done
grep -q '^\[startup\] main ready ' "$tmp/program.log" || fail "the page from the development server never said it was ready"
grep -q 'vite:time .*/src/main\.tsx' "$tmp/vite.log" || fail "the page's sources were not fetched from the development server"
grep -q '^\[shell\] development build: the pages come from http://localhost:1420/' "$tmp/program.log" ||
  fail "no start-up line names the page source"
import -window root "$out/dev-server.png" 2>/dev/null || true

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "SIGTERM ended the development build with code $rc"
echo "the development build showed the development server's page"
