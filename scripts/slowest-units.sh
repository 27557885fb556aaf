#!/usr/bin/env bash
# Lists the slowest steps of a build's last ninja run, from its .ninja_log.
#   scripts/slowest-units.sh [build dir] [count]   (defaults: build, 20)
set -euo pipefail
dir=${1:-build}
count=${2:-20}
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "slowest-units: $log is missing (build $dir first)" >&2; exit 1; }
# A later line for the same output replaces the earlier one.
awk -F'\t' '!/^#/ { ms[$4] = $2 - $1 } END { for (o in ms) printf "%8.1f s  %s\n", ms[o] / 1000, o }' "$log" |
  sort -rn | head -n "$count"
