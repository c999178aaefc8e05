#!/usr/bin/env bash
# segdl over HTTPS beside curl and aria2c: a 1 GiB file from nginx with TLS on loopback,
# 10 parts, RUNS times each (default 3). Medians of wall seconds, CPU seconds and peak RSS
# go to bench/results-https.md, with how many of segdl's TLS connections resumed a session
# (nginx's $ssl_session_reused) and so skipped the full handshake.
# Not part of the tests: it takes minutes and needs a few GiB in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_prepare setup-bench-tls
source tests/nginx.sh
trap 'stop_nginx; rm -rf "$work"' EXIT
tests/tls/make-certs.sh "$work/certs" >/dev/null
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
start_nginx_tls "$work/www" "$work/certs"
url="https://127.0.0.1:$NGINX_TLS_PORT/big.bin"
ca=$work/certs/ca.pem

run_case curl big.bin curl -s --cacert "$ca" -o "$work/out/big.bin" "$url"
run_case "aria2c -x10" big.bin aria2c -q -x 10 -s 10 -k 1M --allow-overwrite=true --file-allocation=falloc \
  --ca-certificate="$ca" -d "$work/out" -o big.bin "$url"
: >"$NGINX_DIR/tls.log"
run_case "segdl -n 10" big.bin "$segdl" -q -n 10 --ca-certificate "$ca" -d "$work/out" "$url"
# segdl's own requests only: the probe and the ten parts of each run.
requests=$(grep -c '^/big.bin ' "$NGINX_DIR/tls.log" || true)
resumed=$(grep -c ' r$' "$NGINX_DIR/tls.log" || true)

{
  echo "# HTTPS benchmark"
  echo
  echo "Machine: $(nproc) cores; nginx $(nginx -v 2>&1 | sed 's/.*\///') with TLS on loopback; 1 GiB,"
  echo "10 parts; median of $RUNS runs each; $(date -u +%Y-%m-%d); load average at the end"
  echo "$(cut -d' ' -f1 /proc/loadavg) (other builds shared the machine when it was above 1)."
  echo
  echo "| case | wall s | CPU s | peak RSS KiB |"
  echo "|---|---:|---:|---:|"
  for k in curl "aria2c -x10" "segdl -n 10"; do echo "| $k | ${WALL[$k]} | ${CPU[$k]} | ${RSS[$k]} |"; done
  echo
  echo "segdl against aria2c: wall $(ratio "${WALL[segdl -n 10]}" "${WALL[aria2c -x10]}")×, CPU" \
    "$(ratio "${CPU[segdl -n 10]}" "${CPU[aria2c -x10]}")×; against curl: wall" \
    "$(ratio "${WALL[segdl -n 10]}" "${WALL[curl]}")×."
  echo
  echo "TLS sessions: of segdl's $requests connections over $RUNS runs, $resumed resumed a"
  echo "session (only the first connection of a run needs a full handshake)."
} >bench/results-https.md
cat bench/results-https.md
