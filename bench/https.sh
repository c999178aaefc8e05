#!/usr/bin/env bash
# segdl over HTTPS beside curl and aria2c: a 1 GiB file from nginx with TLS on loopback,
# 10 parts, RUNS times each (default 3). Medians of wall seconds, CPU seconds and peak RSS
# go to bench/results-https.md, with how many of segdl's TLS connections resumed a session
# (nginx's $ssl_session_reused) and so skipped the full handshake.
# Not part of the tests: it takes minutes and needs a few GiB in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
scripts/deps
scripts/build linux
segdl=$PWD/build/linux/bin/segdl
source tests/nginx.sh

work=$(mktemp -d /tmp/setup-bench-tls.XXXXXX)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/out"
tests/tls/make-certs.sh "$work/certs" >/dev/null
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
start_nginx_tls "$work/www" "$work/certs"
url="https://127.0.0.1:$NGINX_TLS_PORT/big.bin"
ca=$work/certs/ca.pem

# One timed run: prints "wall cpu rss_kib", and checks the bytes.
measure() { # command...
  rm -rf "$work/out"; mkdir -p "$work/out"
  sync
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    echo "failed: $*" >&2; cat "$work/err.txt" >&2; return 1; }
  cmp -s "$work/out/big.bin" "$work/www/big.bin" || { echo "wrong bytes: $*" >&2; return 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = (n == 3) ? t[1]*3600 + t[2]*60 + t[3] : t[1]*60 + t[2] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
    END { printf "%.3f %.3f %d\n", w, u + s, r }' "$work/time.txt"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -A WALL CPU RSS
run_case() { # label, command...
  local label=$1; shift
  local i walls=() cpus=() rsss=() line
  for i in $(seq 1 "$RUNS"); do
    line=$(measure "$@")
    walls+=("${line%% *}"); line=${line#* }; cpus+=("${line%% *}"); rsss+=("${line#* }")
  done
  WALL[$label]=$(printf '%s\n' "${walls[@]}" | median)
  CPU[$label]=$(printf '%s\n' "${cpus[@]}" | median)
  RSS[$label]=$(printf '%s\n' "${rsss[@]}" | median)
  printf '%-16s wall %7.2f s  cpu %6.2f s  rss %7d KiB\n' "$label" "${WALL[$label]}" "${CPU[$label]}" "${RSS[$label]}"
}

run_case curl curl -s --cacert "$ca" -o "$work/out/big.bin" "$url"
run_case "aria2c -x10" aria2c -q -x 10 -s 10 -k 1M --allow-overwrite=true --file-allocation=falloc \
  --ca-certificate="$ca" -d "$work/out" -o big.bin "$url"
: >"$NGINX_DIR/tls.log"
run_case "segdl -n 10" "$segdl" -q -n 10 --ca-certificate "$ca" -d "$work/out" "$url"
# segdl's own requests only: the probe and the ten parts of each run.
requests=$(grep -c '^/big.bin ' "$NGINX_DIR/tls.log" || true)
resumed=$(grep -c ' r$' "$NGINX_DIR/tls.log" || true)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0) ? "%.2f" : "-", a / b }'; }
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
