#!/usr/bin/env bash
# Downloads over an emulated far link (bench/farlink.py between the downloaders and nginx on
# loopback: 200 ms round trip, a round trip more for each new connection):
#   (h) 40 MB, 1,000 KB/s per connection and 8,000 KB/s in all: segdl -n 10, aria2c -x10 -s10
#       and curl, over http and over https (nginx with TLS; the relay passes TLS through);
#   (k) 20 MB at 2,000 KB/s per connection from a server that lets an address have 2
#       connections at once and refuses the rest: with 429 and "Retry-After: 2", with 503
#       and no Retry-After, and by resetting the extra connections (the relay does that);
#   (l) the cases of (k) without the round trips (the relays at 0 ms): what the cap costs
#       apart from the link;
#   (m) 20 MB from two mirrors, each allowing 2 connections (503 beyond) of 2,000 KB/s:
#       aria2c with both mirrors listed, and segdl and aria2c on one of them. segdl is given
#       both as soon as its --help shows that it takes several addresses.
# The tools take turns run by run (the order turns as well), so that the load of other work
# on the machine falls on all alike; each run's file is checked against the SHA-256 of the
# original. Medians of RUNS runs (default 3) go to bench/results.md, with each tool's ratio
# to the ideal time: size / (the smaller of the link and the connections' rates) + two round
# trips (the new connection's and the request's). Per run also the server's refusals (429,
# 503) and the relay's resets. Not part of the tests: it takes about ten minutes.
# FARLINK_LOGS=DIR keeps the server's and the relays' logs there.
# Usage: bench/farlink.sh [h] [k] [l] [m]   (h, k and m by default)
set -euo pipefail
cd "$(dirname "$0")/.."
CASES=${*:-h k m}
for c in $CASES; do
  case $c in h | k | l | m) ;; *) echo "unknown case: $c (cases: h k l m)" >&2; exit 2 ;; esac
done
wants() { [[ " $CASES " == *" $1 "* ]]; }
source bench/lib.sh
bench_prepare setup-bench-farlink
source scripts/lib/tools.sh
NGINX_BIN=$(find_tool nginx)
relays=()
cleanup() {
  local pid
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
  for pid in "${relays[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${FARLINK_LOGS:-}" ]; then
    mkdir -p "$FARLINK_LOGS"
    cp "$work"/nginx/access.log "$work"/relay-*.log "$work"/runs.log "$FARLINK_LOGS"/ 2>/dev/null || true
  fi
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

RTT_MS=200
FAR_SIZE=40000000
CAP_SIZE=20000000
head -c $FAR_SIZE /dev/urandom >"$work/www/far.bin"
head -c $CAP_SIZE /dev/urandom >"$work/www/capped.bin"
declare -A SHA
for f in far.bin capped.bin; do SHA[$f]=$(sha256sum "$work/www/$f" | cut -d' ' -f1); done
tests/tls/make-certs.sh "$work/certs" >/dev/null
ca=$work/certs/ca.pem

# nginx: PLAIN and TLS serve the files as they are; under /cap429/ and /cap503/ PLAIN lets
# an address have 2 requests at once (429 with "Retry-After: 2", or 503 without it, beyond);
# MIRROR1 and MIRROR2 each do the same as /cap503/, each with a count of its own. One log:
# "port msec connection status body-bytes request-time range uri".
start_server() {
  mkdir -p "$work/nginx"
  PLAIN=$(free_port) TLS=$(free_port) MIRROR1=$(free_port) MIRROR2=$(free_port)
  cat >"$work/nginx/nginx.conf" <<CONF
user $(id -un);
worker_processes 1;
daemon on;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  log_format far '\$server_port \$msec \$connection \$status \$body_bytes_sent \$request_time "\$http_range" \$request_uri';
  access_log $work/nginx/access.log far;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  limit_conn_zone \$binary_remote_addr zone=cap429:1m;
  limit_conn_zone \$binary_remote_addr zone=cap503:1m;
  limit_conn_zone \$binary_remote_addr zone=mirror1:1m;
  limit_conn_zone \$binary_remote_addr zone=mirror2:1m;
  map \$status \$retry_after { 429 2; default ""; }
  server {
    listen 127.0.0.1:$PLAIN sndbuf=64k;
    root $work/www;
    location /cap429/ {
      alias $work/www/;
      limit_conn cap429 2;
      limit_conn_status 429;
      add_header Retry-After \$retry_after always;
    }
    location /cap503/ { alias $work/www/; limit_conn cap503 2; }
  }
  server {
    listen 127.0.0.1:$TLS ssl sndbuf=64k;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $work/certs/good.pem;
    ssl_certificate_key $work/certs/good.key;
    root $work/www;
  }
  server { listen 127.0.0.1:$MIRROR1 sndbuf=64k; root $work/www; limit_conn mirror1 2; }
  server { listen 127.0.0.1:$MIRROR2 sndbuf=64k; root $work/www; limit_conn mirror2 2; }
}
CONF
  "$NGINX_BIN" -c "$work/nginx/nginx.conf" -p "$work/nginx" -e "$work/nginx/error.log"
}

# Starts a relay to TARGET_PORT; sets RELAY_PORT. Its log is $work/relay-NAME.log.
start_relay() { # name, target port, relay options...
  local name=$1 target=$2 i
  shift 2
  python3 bench/farlink.py --listen 0 --target "127.0.0.1:$target" --rtt-ms $RTT_MS "$@" \
    --log "$work/relay-$name.log" "$@" >"$work/relay-$name.ready" 2>"$work/relay-$name.err" &
  relays+=($!)
  for i in $(seq 50); do
    RELAY_PORT=$(awk '/^ready/ {print $2}' "$work/relay-$name.ready")
    [ -n "$RELAY_PORT" ] && return 0
    sleep 0.1
  done
  echo "relay $name did not start:" >&2
  cat "$work/relay-$name.err" >&2
  return 1
}

start_server
start_relay far "$PLAIN" --conn-rate 1000 --total-rate 8000
FAR=$RELAY_PORT
start_relay far-tls "$TLS" --conn-rate 1000 --total-rate 8000
FAR_TLS=$RELAY_PORT
start_relay cap "$PLAIN" --conn-rate 2000
CAP=$RELAY_PORT
start_relay reset "$PLAIN" --conn-rate 2000 --max-conns 2
RESET=$RELAY_PORT
start_relay cap-near "$PLAIN" --conn-rate 2000 --rtt-ms 0
CAP_NEAR=$RELAY_PORT
start_relay reset-near "$PLAIN" --conn-rate 2000 --max-conns 2 --rtt-ms 0
RESET_NEAR=$RELAY_PORT
start_relay mirror1 "$MIRROR1" --conn-rate 2000
M1=$RELAY_PORT
start_relay mirror2 "$MIRROR2" --conn-rate 2000
M2=$RELAY_PORT
: >"$work/nginx/access.log"
: >"$work/runs.log"

# Whether this segdl takes several addresses of one file.
segdl_takes_mirrors() {
  "$segdl" --help 2>&1 | head -1 | grep -qE 'URL *(\.\.\.|\[)'
}

# The commands of each tool for FILE from URL(s), by name.
command_of() { # tool, file, url...
  local tool=$1 file=$2
  shift 2
  case $tool in
    # Given several mirrors, segdl spreads the ranges over them only with a pin; in (m) the
    # one-mirror run gets the pin too, so that the two differ only in the second mirror.
    segdl) echo "$segdl" -q -n 10 --ca-certificate "$ca" -d "$work/out" \
      $([ $# -gt 1 ] || [ "${PIN_ALWAYS:-}" = yes ] && echo --sha256 "${SHA[$file]}") "$@" ;;
    aria2c) echo aria2c -q -x 10 -s 10 -k 1M --allow-overwrite=true --file-allocation=falloc \
      --ca-certificate="$ca" -d "$work/out" -o "$file" "$@" ;;
    curl) echo curl -s --cacert "$ca" -o "$work/out/$file" "$1" ;;
  esac
}

declare -A WALLS REFUSED RESETS GETS
# One run of a command: its wall time, the SHA-256 of what it saved, and from the server's
# log and the relays' logs the requests it made, the refusals and the resets. A run that
# fails or saves other bytes is recorded as "failed" and counts as no time.
one_run() { # label, file, command...
  local label=$1 file=$2 log_before relay_before start end wall got
  shift 2
  rm -rf "$work/out"; mkdir -p "$work/out"
  log_before=$(wc -l <"$work/nginx/access.log")
  relay_before=$(cat "$work"/relay-*.log 2>/dev/null | grep -c ' reset ' || true)
  echo "== $label $(date +%s.%N)" >>"$work/runs.log"
  start=$(date +%s.%N)
  if "$@" >/dev/null 2>"$work/err.txt"; then
    end=$(date +%s.%N)
    got=$(sha256sum "$work/out/$file" 2>/dev/null | cut -d' ' -f1)
    if [ "$got" = "${SHA[$file]}" ]; then
      wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    else
      wall=failed
      echo "wrong bytes: $label" >&2
    fi
  else
    wall=failed
    echo "failed: $label: $(head -c 300 "$work/err.txt")" >&2
  fi
  sleep 1 # the server logs a request when it has ended
  tail -n +"$((log_before + 1))" "$work/nginx/access.log" >"$work/run.log"
  cat "$work/run.log" >>"$work/runs.log"
  WALLS[$label]+="$wall "
  REFUSED[$label]+="$(awk '$4 == 429 || $4 == 503 {n++} END {print n + 0}' "$work/run.log") "
  GETS[$label]+="$(awk '$4 == 200 || $4 == 206 {n++} END {print n + 0}' "$work/run.log") "
  RESETS[$label]+="$(($(cat "$work"/relay-*.log 2>/dev/null | grep -c ' reset ' || true) - relay_before)) "
  printf '%-34s %s\n' "$label" "$wall"
}

# RUNS rounds; in each every labelled command runs once, the order turning round by round.
# Each entry of the list is "label|file|url...".
series() {
  local i j n entry label file urls tool
  local -a entries=("$@")
  n=${#entries[@]}
  for i in $(seq 0 $((RUNS - 1))); do
    for j in $(seq 0 $((n - 1))); do
      entry=${entries[$(((i + j) % n))]}
      IFS='|' read -r label file urls <<<"$entry"
      tool=${label##* }
      # shellcheck disable=SC2046,SC2086
      one_run "$label" "$file" $(command_of "$tool" "$file" $urls)
    done
  done
}

median_of() { tr ' ' '\n' | grep -E '^[0-9.]+$' | median; }

if wants h; then
  echo "== (h) 40 MB over a far link: 200 ms, 1,000 KB/s a connection, 8,000 KB/s in all"
  for proto in http https; do
    port=$FAR
    [ $proto = http ] || port=$FAR_TLS
    url="$proto://127.0.0.1:$port/far.bin"
    series "h $proto segdl|far.bin|$url" "h $proto aria2c|far.bin|$url" "h $proto curl|far.bin|$url"
  done
fi
if wants k; then
  echo "== (k) 20 MB, 2 connections allowed, 2,000 KB/s each, over the far link"
  series "k 429 segdl|capped.bin|http://127.0.0.1:$CAP/cap429/capped.bin" \
    "k 429 aria2c|capped.bin|http://127.0.0.1:$CAP/cap429/capped.bin" \
    "k 429 curl|capped.bin|http://127.0.0.1:$CAP/cap429/capped.bin"
  series "k reset segdl|capped.bin|http://127.0.0.1:$RESET/capped.bin" \
    "k reset aria2c|capped.bin|http://127.0.0.1:$RESET/capped.bin" \
    "k reset curl|capped.bin|http://127.0.0.1:$RESET/capped.bin"
  series "k 503 segdl|capped.bin|http://127.0.0.1:$CAP/cap503/capped.bin" \
    "k 503 aria2c|capped.bin|http://127.0.0.1:$CAP/cap503/capped.bin" \
    "k 503 curl|capped.bin|http://127.0.0.1:$CAP/cap503/capped.bin"
fi
if wants l; then
  echo "== (l) the same caps without the round trips"
  for how in 429 reset 503; do
    case $how in
      429) url="http://127.0.0.1:$CAP_NEAR/cap429/capped.bin" ;;
      reset) url="http://127.0.0.1:$RESET_NEAR/capped.bin" ;;
      503) url="http://127.0.0.1:$CAP_NEAR/cap503/capped.bin" ;;
    esac
    series "l $how segdl|capped.bin|$url" "l $how aria2c|capped.bin|$url" "l $how curl|capped.bin|$url"
  done
fi
MIRRORED_SEGDL=no
if wants m; then
  echo "== (m) 20 MB from two mirrors, each 2 connections of 2,000 KB/s"
  one="http://127.0.0.1:$M1/capped.bin"
  two="http://127.0.0.1:$M1/capped.bin http://127.0.0.1:$M2/capped.bin"
  entries=("m one mirror segdl|capped.bin|$one" "m one mirror aria2c|capped.bin|$one"
    "m two mirrors aria2c|capped.bin|$two")
  PIN_ALWAYS=yes
  if segdl_takes_mirrors; then
    MIRRORED_SEGDL=yes
    entries+=("m two mirrors segdl|capped.bin|$two")
  fi
  series "${entries[@]}"
fi

ideal() { # size, bytes a second, [round trip ms]
  awk -v s="$1" -v r="$2" -v t="${3:-$RTT_MS}" 'BEGIN { printf "%.2f", s / r + 2 * t / 1000 }'
}

report() {
  local k w i
  echo "<!-- far link -->"
  echo "## A far link, servers that cap connections, two mirrors (bench/farlink.sh)"
  echo
  echo "$(date -u +%Y-%m-%d); nginx on loopback behind bench/farlink.py, which adds a 200 ms round"
  echo "trip (and one more for each new connection) and caps the rates; median of $RUNS runs, the"
  echo "tools taking turns; every run's file checked by SHA-256. Load average (1, 5, 15 min)"
  echo "$LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after, on 2 cores."
  echo "Ideal: size / (the smaller of the link and the connections' rates) + two round trips."
  echo "Refused: the server's 429 or 503 answers per run; resets: connections the relay reset."
  echo
  echo "| case | wall s (median) | × ideal | runs, s | GETs per run | refused per run | resets per run |"
  echo "|---|---:|---:|---|---|---|---|"
  for k in "${!WALLS[@]}"; do
    w=$(median_of <<<"${WALLS[$k]}")
    case $k in
      h\ *) i=$(ideal $FAR_SIZE 8000000) ;;
      k\ *) i=$(ideal $CAP_SIZE 4000000) ;;
      l\ *) i=$(ideal $CAP_SIZE 4000000 0) ;;
      m\ one*) i=$(ideal $CAP_SIZE 4000000) ;;
      m\ two*) i=$(ideal $CAP_SIZE 8000000) ;;
    esac
    echo "| $k | ${w:--} | $(ratio "${w:-0}" "$i") | ${WALLS[$k]% } | ${GETS[$k]% } | ${REFUSED[$k]% } | ${RESETS[$k]% } |"
  done | sort
  echo
  wants h && echo "- (h) ideal $(ideal $FAR_SIZE 8000000) s (40 MB at 8,000 KB/s; ten connections would" \
    "carry 10,000 KB/s); curl, one connection, $(ideal $FAR_SIZE 1000000) s at best."
  wants k && echo "- (k) ideal $(ideal $CAP_SIZE 4000000) s (20 MB over 2 connections of 2,000 KB/s); curl" \
    "$(ideal $CAP_SIZE 2000000) s at best."
  wants l && echo "- (l) ideal $(ideal $CAP_SIZE 4000000 0) s: (k) on loopback, without round trips."
  if wants m; then
    echo "- (m) ideal with one mirror $(ideal $CAP_SIZE 4000000) s, with two $(ideal $CAP_SIZE 8000000) s."
    if [ $MIRRORED_SEGDL = yes ]; then
      echo "  segdl was given both mirrors and the file's SHA-256 (--sha256), without which it"
      echo "  takes the file from one mirror at a time; with one mirror it had the SHA-256 too."
    else
      echo "  This segdl takes one address (its --help), so it ran on one mirror only."
    fi
  fi
  echo "<!-- end far link -->"
}

report >"$work/farlink.md"
cat "$work/farlink.md"
replace_results_section "far link" "$work/farlink.md"
echo "updated: bench/results.md"
