#!/usr/bin/env bash
# Time and memory of reading a Setup.ini with one big section, the way the window reads it.
#   bench/ini.sh [KEYS...]     (default: 50000 200000; build/linux must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/linux/bin/ini_load
[ -x "$program" ] || { echo "build first: scripts/build linux" >&2; exit 1; }
file=$(mktemp --suffix=.ini)
trap 'rm -f "$file"' EXIT

max_rss_kb() { # keys
  /usr/bin/time -f %M "$program" "$1" "$file" 2>&1 >/dev/null | tail -1
}

base=$(max_rss_kb 0)
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(50000 200000)
for n in "${counts[@]}"; do
  line=$("$program" "$n" "$file")
  rss=$(max_rss_kb "$n")
  bytes=$(stat -c %s "$file")
  ratio=$(awk -v r=$(( (rss - base) * 1024 )) -v b="$bytes" 'BEGIN { printf "%.1f", r / b }')
  echo "$line; memory $(( (rss - base) / 1024 )) MiB above an empty file ($ratio x the file)"
done
