#!/usr/bin/env bash
# Servers that do not give a download ten equal connections:
#   (e) 20 MB from an nginx that allows 2 connections per address (503 beyond), each limited
#       to 2 MiB/s: segdl -n 10, curl and aria2c -x10 -s10 side by side; and the same with 1
#       connection allowed;
#   (f) what a take-over costs the site: a 50 MiB file fetched with segdl -n 10 from apache2,
#       lighttpd, h2o and nginx on loopback, unthrottled, with the bytes each server sent
#       (from its own log) against the file's size.
# Each case runs RUNS times (default 3): median wall seconds, and per run the refused
# requests and the bytes the server sent. SEGDL_BEFORE=PATH adds the same runs of another
# segdl build to (f) and (g), for a comparison. The figures go to bench/results.md, between
# markers (replaced on every run). Not part of the tests: it takes a few minutes.
#   (g) the cases of bench/run.sh that no cap touches (1 GiB; 100 MiB at 4 MB/s a connection;
#       100 MiB over uneven connections), with the bytes nginx sent, beside SEGDL_BEFORE: the
#       two builds take turns run by run, so that the load of other work falls on both alike.
# Usage: bench/capped.sh [e] [f] [g]   (e and f by default; g needs a few GiB in /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
CASES=${*:-e f}
for c in $CASES; do
  case $c in e | f | g) ;; *) echo "unknown case: $c (cases: e f g)" >&2; exit 2 ;; esac
done
wants() { [[ " $CASES " == *" $1 "* ]]; }
source bench/lib.sh
bench_prepare setup-bench-capped
source tests/nginx.sh
chmod 755 "$work" # apache2 and h2o serve as an unprivileged user
servers=()
cleanup() {
  local pidfile
  stop_nginx
  for pidfile in "${servers[@]}"; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
  done
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT
head -c 20000000 /dev/urandom >"$work/www/capped.bin"
head -c $((50 * 1024 * 1024)) /dev/urandom >"$work/www/takeover.bin"
chmod 755 "$work/www"
chmod 644 "$work/www"/*
# A file changed within the second of a request has only a weak validator to apache2, which
# then ignores a range asked with If-Range and sends the whole file: files from the past.
touch -d '1 hour ago' "$work/www"/*

wait_port() { # port
  local i
  for i in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no server on port $1" >&2
  return 1
}

# Every server logs one line per request ending in "STATUS BYTES", BYTES being what it sent
# of the body (apache2: of the whole answer, head included, as it has no per-body count of
# what really went out; its heads are about 300 bytes). The nginx is the one the tests use
# (tests/nginx.sh): /cap2/ and /cap1/ allow an address 2 and 1 connections (503 beyond),
# "?rate=" limits each answer.
nginx_once() {
  [ -n "${PORT[nginx]:-}" ] && return 0
  start_nginx "$work/www" "$work/nginx"
  LOG[nginx]=$NGINX_LOG
  PORT[nginx]=$NGINX_PORT
  wait_port "$NGINX_PORT"
}

start_apache() {
  local dir=$work/apache2 mods=/usr/lib/apache2/modules
  mkdir -p "$dir"
  PORT[apache2]=$(free_port)
  cat >"$dir/apache2.conf" <<CONF
ServerRoot $dir
ServerName 127.0.0.1
Listen 127.0.0.1:${PORT[apache2]}
PidFile $dir/apache2.pid
ErrorLog $dir/error.log
User nobody
Group nogroup
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LogFormat "%>s %O" sent
CustomLog $dir/access.log sent
DocumentRoot $work/www
<Directory $work/www>
  Require all granted
</Directory>
CONF
  apache2 -f "$dir/apache2.conf" -k start
  servers+=("$dir/apache2.pid")
  LOG[apache2]=$dir/access.log
}

start_lighttpd() {
  local dir=$work/lighttpd
  mkdir -p "$dir"
  PORT[lighttpd]=$(free_port)
  cat >"$dir/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = ${PORT[lighttpd]}
server.pid-file = "$dir/lighttpd.pid"
server.errorlog = "$dir/error.log"
server.modules = ("mod_accesslog")
accesslog.filename = "$dir/access.log"
accesslog.format = "%s %b"
CONF
  lighttpd -f "$dir/lighttpd.conf"
  servers+=("$dir/lighttpd.pid")
  LOG[lighttpd]=$dir/access.log
}

start_h2o() {
  local dir=$work/h2o
  mkdir -p "$dir"
  chmod 777 "$dir"
  PORT[h2o]=$(free_port)
  cat >"$dir/h2o.conf" <<CONF
user: nobody
pid-file: $dir/h2o.pid
error-log: $dir/error.log
listen:
  host: 127.0.0.1
  port: ${PORT[h2o]}
hosts:
  default:
    paths:
      /:
        file.dir: $work/www
    access-log:
      path: $dir/access.log
      format: "%s %b"
CONF
  h2o -m daemon -c "$dir/h2o.conf" >/dev/null
  servers+=("$dir/h2o.pid")
  LOG[h2o]=$dir/access.log
}

median_of() { tr ' ' '\n' | grep . | median; }

declare -A LOG PORT REFUSED SENT GETS WALLS
# Timed runs of a command against a server whose log is read after each run: the wall time,
# the refused requests (503) and the bytes sent by each run are kept per label, one figure
# per run. With APPEND set, the runs join those of the label so far (interleaved series).
run_logged() { # label, server, file, command...
  local label=$1
  LOGGED=${LOG[$2]}
  LOGGED_SIZE=$(stat -c %s "$work/www/$3")
  [ -n "${APPEND:-}" ] || REFUSED[$label]="" SENT[$label]="" GETS[$label]="" WALLS[$label]=""
  RUN_HOOK=read_log run_case "$label" "$3" "${@:4}"
  WALL[$label]=$(median_of <<<"${WALLS[$label]}")
  printf '%-28s refused %s  sent %s\n' "$label" "${REFUSED[$label]}" "${SENT[$label]}"
}

read_log() { # begin|end, label, measured line (wall cpu rss) at the end
  if [ "$1" = begin ]; then
    LOGGED_BEFORE=$(wc -l <"$LOGGED")
    return
  fi
  WALLS[$2]+="${3%% *} "
  wait_log "$LOGGED" "$LOGGED_BEFORE" "$LOGGED_SIZE"
  # The log's last two fields: status and bytes.
  tail -n +"$((LOGGED_BEFORE + 1))" "$LOGGED" | awk '{ print $(NF - 1), $NF }' >"$work/run.log"
  REFUSED[$2]+="$(awk '$1 == 503 {n++} END {print n + 0}' "$work/run.log") "
  SENT[$2]+="$(awk '$1 == 200 || $1 == 206 {n += $2} END {print n + 0}' "$work/run.log") "
  GETS[$2]+="$(awk '$1 == 200 || $1 == 206 {n++} END {print n + 0}' "$work/run.log") "
}

# A server logs a request when it has ended, lighttpd only every few seconds and not always
# all of a run's requests at once: waits until the log holds answers with at least the
# file's bytes (a run that got the whole file was sent that much) and has then stayed the
# same for a second.
wait_log() { # file, lines before, file size
  local n last=-1 same=0 i
  for i in $(seq 60); do
    n=$(wc -l <"$1")
    if [ "$n" -gt "$2" ] && [ "$n" -eq "$last" ] && [ "$(logged_bytes "$1" "$2")" -ge "$3" ]; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && return 0
    else
      same=0
    fi
    last=$n
    sleep 0.5
  done
}

logged_bytes() { # file, lines before: the bytes of the 200 and 206 answers logged since
  tail -n +"$(($2 + 1))" "$1" | awk '$(NF - 1) == 200 || $(NF - 1) == 206 {n += $NF} END {print n + 0}'
}

if wants e; then
  nginx_once
  base="http://127.0.0.1:${PORT[nginx]}"
  rate="?rate=$((2 * 1024 * 1024))" # 2 MiB/s a connection
  echo "== (e) 20 MB, 2 connections per address, 2 MiB/s each"
  run_logged "e2 segdl -n 10" nginx capped.bin "$segdl" -q -n 10 -d "$work/out" "$base/cap2/capped.bin$rate"
  run_logged "e2 aria2c -x10 -s10" nginx capped.bin aria2c -q -x 10 -s 10 -k 1M \
    --allow-overwrite=true --file-allocation=falloc -d "$work/out" -o capped.bin "$base/cap2/capped.bin$rate"
  run_logged "e2 curl" nginx capped.bin curl -s -o "$work/out/capped.bin" "$base/cap2/capped.bin$rate"
  echo "== (e) the same, 1 connection per address"
  run_logged "e1 segdl -n 10" nginx capped.bin "$segdl" -q -n 10 -d "$work/out" "$base/cap1/capped.bin$rate"
  run_logged "e1 aria2c -x10 -s10" nginx capped.bin aria2c -q -x 10 -s 10 -k 1M \
    --allow-overwrite=true --file-allocation=falloc -d "$work/out" -o capped.bin "$base/cap1/capped.bin$rate"
  run_logged "e1 curl" nginx capped.bin curl -s -o "$work/out/capped.bin" "$base/cap1/capped.bin$rate"
fi

if wants f; then
  nginx_once
  start_apache
  start_lighttpd
  start_h2o
  echo "== (f) 50 MiB, segdl -n 10, unthrottled: bytes the servers sent"
  for server in apache2 lighttpd h2o nginx; do
    wait_port "${PORT[$server]}"
    url="http://127.0.0.1:${PORT[$server]}/takeover.bin"
    run_logged "f $server segdl -n 10" "$server" takeover.bin "$segdl" -q -n 10 -d "$work/out" "$url"
    if [ -n "${SEGDL_BEFORE:-}" ]; then
      run_logged "f $server before -n 10" "$server" takeover.bin "$SEGDL_BEFORE" -q -n 10 \
        -d "$work/out" "$url"
    fi
  done
fi

if wants g; then
  # The builds take turns run by run, the first of a pair alternating.
  head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
  head -c $((100 * 1024 * 1024)) /dev/urandom >"$work/www/mid.bin"
  touch -d '1 hour ago' "$work/www"/*
  nginx_once
  base="http://127.0.0.1:${PORT[nginx]}"
  G_LOAD=$(cut -d' ' -f1 /proc/loadavg)
  echo "== (g) the uncapped cases: (a) 1 GiB, (b) 100 MiB at 4 MB/s a connection, (c) uneven"
  builds="segdl"
  [ -z "${SEGDL_BEFORE:-}" ] || builds="segdl before"
  for c in a b c; do
    case $c in
      a) file=big.bin url="$base/big.bin" ;;
      b) file=mid.bin url="$base/mid.bin?rate=4000000" ;;
      c) file=mid.bin url="$base/mid.bin?uneven=1" ;;
    esac
    for build in $builds; do
      k="g $c $build -n 10"
      REFUSED[$k]="" SENT[$k]="" GETS[$k]="" WALLS[$k]=""
    done
    for i in $(seq 1 "$RUNS"); do
      order=$builds
      (( i % 2 )) || order=$(tr ' ' '\n' <<<"$builds" | tac | paste -sd' ')
      for build in $order; do
        bin=$segdl
        [ "$build" = segdl ] || bin=$SEGDL_BEFORE
        RUNS=1 APPEND=1 run_logged "g $c $build -n 10" nginx "$file" "$bin" -q -n 10 -d "$work/out" "$url"
      done
    done
  done
  G_LOAD="$G_LOAD to $(cut -d' ' -f1 /proc/loadavg)"
fi

report() {
  local size=20000000 ideal k
  ideal=$(awk -v s=$size 'BEGIN { printf "%.2f", s / (2 * 2 * 1048576) }')
  echo "<!-- capped servers -->"
  echo "## (e), (f) Servers that cap connections, and what take-overs cost them (bench/capped.sh)"
  echo
  echo "$(date -u +%Y-%m-%d), median of $RUNS runs; load average at the end $(cut -d' ' -f1 /proc/loadavg)."
  if wants e; then
    echo
    echo "(e) 20 MB from nginx with \`limit_conn\` (503 beyond the cap) and \`limit_rate 2m\` per"
    echo "connection. Refused: the 503 answers of each run; sent: the body bytes nginx sent."
    echo
    echo "| case | wall s | refused per run | bytes sent per run |"
    echo "|---|---:|---|---|"
    for k in "e2 segdl -n 10" "e2 aria2c -x10 -s10" "e2 curl" "e1 segdl -n 10" "e1 aria2c -x10 -s10" "e1 curl"; do
      echo "| $k | ${WALL[$k]} | ${REFUSED[$k]} | ${SENT[$k]} |"
    done
    echo
    echo "- capped at 2: ideal $ideal s (size / (2 × 2 MiB/s)); segdl $(ratio "${WALL[e2 segdl -n 10]}" "$ideal")× ideal" \
      "(target within 1.25×), $(ratio "${WALL[e2 segdl -n 10]}" "${WALL[e2 aria2c -x10 -s10]}")× aria2c's time;" \
      "refused $(median_of <<<"${REFUSED[e2 segdl -n 10]}") against aria2c's $(median_of <<<"${REFUSED[e2 aria2c -x10 -s10]}") (medians; target at most 3×)"
    echo "- capped at 1: segdl $(ratio "${WALL[e1 segdl -n 10]}" "${WALL[e1 curl]}")× curl's time (target within 1.1×)"
  fi
  if wants f; then
    echo
    echo "(f) 50 MiB (52,428,800 bytes), segdl -n 10 on loopback, no limits. Sent: what each server"
    echo "logged as sent (apache2 \`%O\`, heads included; lighttpd and h2o \`%b\`; nginx"
    echo "\`\$body_bytes_sent\`); GETs: answers 200/206 per run."
    echo
    echo "| case | wall s | GETs per run | bytes sent per run | most sent / size |"
    echo "|---|---:|---|---|---:|"
    for k in "${!SENT[@]}"; do
      [[ $k == f\ * ]] || continue
      local most
      most=$(tr ' ' '\n' <<<"${SENT[$k]}" | grep . | sort -n | tail -1)
      echo "| $k | ${WALL[$k]} | ${GETS[$k]} | ${SENT[$k]} | $(ratio "$most" 52428800) |"
    done | sort
  fi
  if wants g; then
    echo
    echo "(g) The uncapped cases of bench/run.sh from nginx on loopback, this build (segdl) and the"
    echo "one before (before), taking turns run by run: (a) 1 GiB; (b) 100 MiB at 4 MB/s a"
    echo "connection; (c) 100 MiB, every other connection 1 MB/s, the rest 8 MB/s. Wall: median of"
    echo "the runs (each run's in brackets); sent: \$body_bytes_sent of each run. Load average $G_LOAD."
    echo
    echo "| case | wall s | GETs per run | bytes sent per run |"
    echo "|---|---:|---|---|"
    for k in "${!SENT[@]}"; do
      [[ $k == g\ * ]] || continue
      echo "| $k | ${WALL[$k]} (${WALLS[$k]% }) | ${GETS[$k]} | ${SENT[$k]} |"
    done | sort
  fi
  echo "<!-- end capped servers -->"
}

report >"$work/capped.md"
cat "$work/capped.md"
replace_results_section "capped servers" "$work/capped.md"
echo "updated: bench/results.md"
