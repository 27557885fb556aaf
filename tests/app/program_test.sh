#!/usr/bin/env bash
# The program as a user meets it, on the X display that run_with_xvfb.sh gives
# (with a private HOME): the token file is there owner-only from the start and
# the start-up line names it, a second start on the same data folder is
# turned away, SIGTERM or SIGINT end the program cleanly, and without a
# display it ends with code 101.
#   program_test.sh path/to/velistra
set -uo pipefail
bin=$1
data="$XDG_CONFIG_HOME/velistra"
logs=$(mktemp -d "${TMPDIR:-/tmp}/velistra-program.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$logs"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$logs"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}
mkdir -p "$data"
echo '{"mcp_port": 0}' >"$data/settings.json"  # any free port

# Starts the program in the background and waits for its token line.
start() {
  "$bin" --headless 2>"$logs/$1.log" &
  pid=$!
  for _ in $(seq 200); do
    grep -q '^\[MCP\] アクセストークン: ' "$logs/$1.log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "$1 start ended early"
    sleep 0.05
  done
  fail "$1 start gave no token line"
}

# Sends a signal and expects a clean end with code 0 within 20 s.
stop_with() {
  kill "-$1" "$pid"
  for _ in $(seq 400); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && fail "SIG$1 did not end the program"
  wait "$pid"
  local rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "SIG$1 ended the program with code $rc"
  grep -q "SIG$1 を受け取りました" "$logs/$2.log" || fail "no line for SIG$1"
}

start first
token_file="$data/mcp-token.txt"
grep -qx "\[MCP\] アクセストークン: $token_file" "$logs/first.log" || fail "the line does not name $token_file"
[ "$(stat -c %a "$token_file")" = 600 ] || fail "token file mode $(stat -c %a "$token_file")"
grep -qF "$(cat "$token_file")" "$logs/first.log" && fail "the token was written to the log"

"$bin" --headless 2>"$logs/second.log"
rc=$?
[ "$rc" -eq 1 ] || fail "a second start ended with code $rc"
grep -q "velistra は既に起動しています" "$logs/second.log" || fail "the second start did not say why"

stop_with TERM first
start third  # the lock went with the first
stop_with INT third

# Without a display it does not run, with or without --headless: it says so
# and ends with code 101.
for args in "" --headless; do
  env -u DISPLAY "$bin" $args 2>"$logs/nodisplay.log"
  rc=$?
  [ "$rc" -eq 101 ] || fail "without DISPLAY ($args) the program ended with code $rc"
  grep -q "アプリケーションの起動に失敗しました: " "$logs/nodisplay.log" || fail "without DISPLAY it did not say why"
done
