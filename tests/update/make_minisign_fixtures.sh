#!/usr/bin/env bash
# Signatures made by the minisign tool on the build machine, for the Windows
# build's tests, which cannot run it: two key pairs, a package, and its
# signatures in the prehashed and the legacy form.
#   make_minisign_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
head -c 3000 /dev/urandom >package
for k in a b; do minisign -G -W -p "$k.pub" -s "$k.key" >/dev/null; done
minisign -S -s a.key -m package -x prehashed.minisig -t "timestamp:1	file:velistra" >/dev/null
minisign -S -s a.key -m package -x legacy.minisig -t "timestamp:1	file:velistra" -l >/dev/null
minisign -S -s b.key -m package -x other.minisig -t "timestamp:1	file:velistra" >/dev/null
# The secret halves are of no use to the tests.
rm a.key b.key
