#!/usr/bin/env bash
# segdl over https against nginx with test certificates: a good one downloads in ten parts
# and resumes after a stop; a CA that is not trusted, or a bad certificate, is refused with
# its reason and nothing is written.
# Usage: segdl_tls.sh SIGNAL SEGDL-COMMAND...
set -euo pipefail
source "$(dirname "$0")/common.sh"
take_signal_and_command "$@"

start_work tls
bash "$here/tls/make-certs.sh" "$work/tls" >/dev/null
ca=$work/tls/ca.pem
head -c 3000000 /dev/urandom >"$work/www/file.bin"
start_nginx_tls "$work/www" "$work/tls"
good="https://127.0.0.1:$NGINX_TLS_PORT/file.bin"

fail() { echo "$*"; exit 1; }

# Ten parts, byte for byte.
"${segdl[@]}" -q -n 10 --ca-certificate "$ca" -d "$work/ten" "$good" >/dev/null
cmp "$work/ten/file.bin" "$work/www/file.bin"
[ "$(grep -c '^/file.bin 206 300000$' "$NGINX_LOG")" -eq 10 ] || fail "not ten ranges"
echo "ten parts over https: ok"

# Stopped half-way, then resumed to the same bytes.
"${segdl[@]}" -q -n 5 --ca-certificate "$ca" -d "$work/out" "$good?rate=200k" \
  >/dev/null 2>"$work/first.err" &
pid=$!
began_then "$work/out/file.bin.~qmvt" 1.5
kill -"$signal" "$pid" || fail "segdl ended before the stop: $(cat "$work/first.err")"
status=0
wait "$pid" || status=$?
[ "$status" -eq "$stopped" ] || fail "first run: exit $status, expected $stopped: $(cat "$work/first.err")"
[ -f "$work/out/file.bin.~qmvt2" ] || fail "no state file after the stop"
"${segdl[@]}" -q -n 5 --ca-certificate "$ca" -d "$work/out" "$good" >/dev/null
cmp "$work/out/file.bin" "$work/www/file.bin"
echo "stop and resume over https: ok"

# Refusals: exit 3, the reason on stderr, no file of any kind.
refused() { # name, expected text, segdl arguments...
  local name=$1 text=$2 status=0
  shift 2
  mkdir -p "$work/$name"
  "${segdl[@]}" -q -d "$work/$name" "$@" >/dev/null 2>"$work/$name.err" || status=$?
  [ "$status" -eq 3 ] || fail "$name: exit $status, expected 3: $(cat "$work/$name.err")"
  grep -q "$text" "$work/$name.err" || fail "$name: no '$text' in: $(cat "$work/$name.err")"
  [ -z "$(ls -A "$work/$name")" ] || fail "$name: files were written: $(ls -A "$work/$name")"
}
refused no-ca "certificate is not trusted" "$good"
refused wrongname "certificate is for another name" --ca-certificate "$ca" \
  "https://127.0.0.1:$NGINX_TLS_PORT_WRONGNAME/file.bin"
refused expired "certificate has expired" --ca-certificate "$ca" \
  "https://127.0.0.1:$NGINX_TLS_PORT_EXPIRED/file.bin"
refused self "certificate is not trusted" --ca-certificate "$ca" \
  "https://127.0.0.1:$NGINX_TLS_PORT_SELF/file.bin"
refused unknown "certificate is not trusted" --ca-certificate "$ca" \
  "https://127.0.0.1:$NGINX_TLS_PORT_UNKNOWN/file.bin"
refused back-to-http "from https to plain http" --ca-certificate "$ca" \
  "https://127.0.0.1:$NGINX_TLS_PORT/to-http/file.bin"
echo "refusals: ok"

# A certificate file that holds no certificate is a usage error.
status=0
"${segdl[@]}" -q --ca-certificate "$work/www/file.bin" "$good" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "unreadable certificate file: exit $status, expected 2"
echo "segdl over https: ok"
