#!/usr/bin/env bash
# The commit-msg check: each message with the exit status it must get.
#   commit_msg_test.sh HOOK
set -uo pipefail
hook=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velistra-commit-msg.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
long=$(printf 'x%.0s' {1..73})
fails=0
check() {
  local want=$1 name=$2 got=0
  printf '%b' "$3" >"$tmp/msg"
  "$hook" "$tmp/msg" 2>"$tmp/err" || got=$?
  [ "$got" -ne 0 ] && got=1
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $name: status $got, wanted $want ($(cat "$tmp/err"))"
    fails=$((fails + 1))
  fi
}
check 0 "subject and body within the limit" "Subject\n\nA body that says why.\n"
check 0 "72 characters exactly" "$(printf 'x%.0s' {1..72})\n"
check 0 "72 Japanese characters are 72, not 216 bytes" "$(printf '字%.0s' {1..72})\n"
check 0 "comments and the scissors part are not counted" "Subject\n\n# $long\n# ------------------------ >8 ------------------------\n$long\n"
check 1 "a subject over 72" "$long\n\nBody.\n"
check 1 "a body line over 72" "Subject\n\nBody.\n$long\n"
check 1 "no blank line after the subject" "Subject\nBody.\n"
check 1 "an empty message" "# only a comment\n"
[ "$fails" -eq 0 ] && echo "commit-msg: all cases pass"
exit $((fails > 0))
