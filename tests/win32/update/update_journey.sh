#!/usr/bin/env bash
# The update journey under Wine: velistra OLD installed by its installer in
# silent mode updates itself through the page to NEW from a loopback HTTPS
# server whose test authority the prefix trusts, with a minisign key of this
# test's own (VELISTRA_UPDATE_TEST_SETTINGS, docs/updates.md). Before that,
# every package it must refuse is offered once (update_journey.mjs).
#   update_journey.sh --template DIR OLD-setup.exe OLD NEW-setup.exe NEW RECORDER trust_ca.exe
# RECORDER is win32_args_recorder.exe, the stand-in browser. Exits 77
# (skipped) when Wine, node, chromium, playwright-core, minisign or openssl
# are missing.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ "${1:-}" = "--template" ] && [ $# -eq 8 ] ||
  { echo "usage: $0 --template DIR OLD-setup.exe OLD NEW-setup.exe NEW RECORDER trust_ca.exe" >&2; exit 2; }
template=$2
for tool in node minisign openssl python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "update journey skipped: $tool is not installed"; exit 77; }
done

# shellcheck source=../wine_session.sh
. "$here/../wine_session.sh"
wine_session_start "$template"
started=$?
[ "$started" -eq 0 ] || exit "$started"

work=$VELISTRA_TEST_DIR
server_dir=$work/server
www=$server_dir/www
mkdir -p "$www" "$work/keys"
end_server() { [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; }
trap 'end_server; wine_session_end' EXIT
python3 "$here/update_server.py" "$server_dir" </dev/null >"$work/server.log" 2>&1 &
server=$!

# The test's release key, and another key that signs what must be refused.
minisign -G -W -p "$work/keys/release.pub" -s "$work/keys/release.key" >/dev/null </dev/null || exit 1
minisign -G -W -p "$work/keys/other.pub" -s "$work/keys/other.key" >/dev/null </dev/null || exit 1
sign() {  # sign KEY FILE COMMENT: the manifest's signature text
  minisign -S -s "$work/keys/$1.key" -m "$2" -x "$2.$1.minisig" -t "$3" >/dev/null </dev/null || return 1
  base64 -w0 "$2.$1.minisig"
}
cp "$5" "$www/new-setup.exe"
cp "$3" "$www/old-setup.exe"
# One byte changed after signing.
cp "$5" "$www/tampered-setup.exe"
python3 - "$www/tampered-setup.exe" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(-100, 2)
    b = f.read(1)
    f.seek(-100, 2)
    f.write(bytes([b[0] ^ 0xFF]))
PY
# Another platform's package: a Linux program.
cp /bin/true "$www/linux-package"

for _ in $(seq 1 300); do
  [ -f "$server_dir/server.json" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
[ -f "$server_dir/server.json" ] || { echo "the update server did not start"; exit 1; }
trusted=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["trusted"])' "$server_dir/server.json")
stranger=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["stranger"])' "$server_dir/server.json")
plain=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["plain"])' "$server_dir/server.json")

old=$4
new=$6
platform=windows-x86_64
good=$(sign release "$www/new-setup.exe" "velistra $new $platform") || exit 1
python3 - "$work/journey.json" <<PY
import json, sys
def manifest(version, url, signature):
    return {"version": version, "notes": "velistra %s for the test" % version, "pub_date": "2026-12-17T00:00:00Z",
            "platforms": {"$platform": {"url": url, "signature": signature}}}
ok = "https://localhost:$trusted/"
json.dump({
    "old": "$old", "new": "$new", "www": "$www", "requests": "$server_dir/requests.log",
    "setup": "$3", "recorder": "$7",
    "settings": {"endpoint": ok + "latest.json", "public_key": "$(base64 -w0 "$work/keys/release.pub")",
                 "ca_file": "Z:$server_dir/ca.pem"},
    "manifests": {
        "older": manifest("0.9.8", ok + "old-setup.exe", "$(sign release "$www/old-setup.exe" "velistra 0.9.8 $platform")"),
        "another key": manifest("$new", ok + "new-setup.exe", "$(sign other "$www/new-setup.exe" "velistra $new $platform")"),
        "tampered": manifest("$new", ok + "tampered-setup.exe", "$good"),
        "untrusted certificate": manifest("$new", "https://localhost:$stranger/new-setup.exe", "$good"),
        "http": manifest("$new", "http://localhost:$plain/new-setup.exe", "$good"),
        "another platform": manifest("$new", ok + "linux-package", "$(sign release "$www/linux-package" "velistra $new $platform")"),
        "good": manifest("$new", ok + "new-setup.exe", "$good"),
    },
}, open(sys.argv[1], "w"), indent=1)
PY
[ $? -eq 0 ] || exit 1

# The prefix trusts the test authority, as machines trust a release server's.
wine "$8" "Z:$server_dir/ca.der" </dev/null >"$work/trust.log" 2>&1 || { cat "$work/trust.log"; exit 1; }

node "$here/update_journey.mjs" "$work/journey.json" </dev/null
rc=$?
if [ "$rc" -ne 0 ]; then
  for f in "$work"/*.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):"; tail -40 "$f"; }
  done
fi
exit "$rc"
