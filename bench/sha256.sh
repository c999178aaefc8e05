#!/usr/bin/env bash
# What a pinned SHA-256 costs a 1 GiB download: the hash of the file alone (sha256_bench,
# the page cache warm, as it is right after a download), and segdl -n 10 from nginx on
# loopback with and without --sha256, RUNS times each (default 3): medians of wall and CPU
# seconds.
# Usage: bench/sha256.sh [--wine]   (--wine: the Windows build's CryptoAPI hash under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
scripts/deps
work=$(mktemp -d /tmp/setup-bench-sha.XXXXXX)
source tests/nginx.sh
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/www"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
digest=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

if [ "${1:-}" = --wine ]; then
  source scripts/lib/display.sh
  source scripts/lib/wine.sh
  ensure_display
  ensure_wine_prefix || exit 1
  echo "hash alone (CryptoAPI under Wine):"
  "$WINE64" build/win64/bin/sha256_bench.exe "$work/www/big.bin" "$RUNS"
  exit 0
fi

echo "hash alone (OpenSSL):"
build/linux/bin/sha256_bench "$work/www/big.bin" "$RUNS"
start_nginx "$work/www"
url="http://127.0.0.1:$NGINX_PORT/big.bin"
for pin in none sha256; do
  walls=()
  cpus=()
  for i in $(seq "$RUNS"); do
    rm -rf "$work/out"
    sync
    args=()
    [ $pin = sha256 ] && args=(--sha256 "$digest")
    /usr/bin/time -f '%e %U %S' -o "$work/time.txt" \
      build/linux/bin/segdl -q -n 10 -d "$work/out" "${args[@]}" "$url" >/dev/null
    cmp -s "$work/out/big.bin" "$work/www/big.bin"
    read -r wall user sys <"$work/time.txt"
    walls+=("$wall")
    cpus+=("$(echo "$user + $sys" | bc -l)")
  done
  printf 'segdl -n 10, pin %-6s: wall median %s s (%s), CPU median %s s (%s)\n' "$pin" \
    "$(printf '%s\n' "${walls[@]}" | median)" "${walls[*]}" \
    "$(printf '%s\n' "${cpus[@]}" | median)" "${cpus[*]}"
done
