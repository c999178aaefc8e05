#!/usr/bin/env bash
# segdl against servers that expire their links or refuse for good: a signed link that
# expires while one range is cut still gives the whole file (every request asks the address
# given and gets a fresh link); a file withdrawn during the run ends it within a minute with
# exit 3, the status in the message and the state kept; and a squid that refuses names
# itself in the message, for the probe and for the ranges.
# Usage: segdl_refusal.sh SERVER-COMMAND... -- SEGDL-COMMAND...   (under Wine: wine64 before each)
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$here/squid.sh"
split_commands "$@"
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY

start_work refusal
trap 'stop_squid; stop_test_servers; stop_nginx; rm -rf "$work"' EXIT
head -c 6000000 /dev/urandom >"$work/www/file.bin"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# fetch NAME EXPECTED-EXIT SEGDL-ARGS...: one run into $work/NAME.
fetch() {
  local name=$1 expected=$2 status=0
  shift 2
  "${segdl[@]}" -q -d "$work/$name" "$@" >/dev/null 2>"$work/$name.err" || status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit $status, expected $expected: $(cat "$work/$name.err")"
}
logged() { sleep 0.3; grep -c -- "$2" "$1" || true; } # the server writes its log every 50 ms

# Links valid 1.5 s, one range cut after 1 MiB: its next request comes after its link expired.
start_test_server signed "$work/signed.log" "${server[@]}"
fetch signed 0 -n 3 "http://127.0.0.1:$TEST_SERVER_PORT/file.bin"
cmp -s "$work/signed/file.bin" "$work/www/file.bin" || fail "signed: not the file: $(cat "$work/signed.err")"
asked=$(logged "$work/signed.log" "^GET /file.bin ")
signed=$(logged "$work/signed.log" "^GET /signed/file.bin?expires=")
[ "$asked" -ge 4 ] && [ "$asked" -eq "$signed" ] ||
  fail "signed: every GET must ask the address given first ($asked), then its link ($signed)"

# Withdrawn after ten GETs: every later one gets 403.
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
start_test_server refuse "$work/refuse.log" "${server[@]}"
began=$SECONDS
fetch withdrawn 3 -n 10 "http://127.0.0.1:$TEST_SERVER_PORT/big.bin"
[ $((SECONDS - began)) -lt 60 ] || fail "withdrawn: took $((SECONDS - began)) s"
grep -qE "the server answered 403 Forbidden for bytes [0-9]+-[0-9]+, 3 times in a row" \
  "$work/withdrawn.err" || fail "withdrawn: $(cat "$work/withdrawn.err")"
grep -qF "run again to resume" "$work/withdrawn.err" || fail "withdrawn: $(cat "$work/withdrawn.err")"
[ -f "$work/withdrawn/big.bin.~qmvt2" ] && [ -f "$work/withdrawn/big.bin.~qmvt" ] ||
  fail "withdrawn: the state is gone"

# squid in front of nginx: refusing everything under /blocked/, and GETs under /withdrawn/.
mkdir -p "$work/www/blocked" "$work/www/withdrawn"
cp "$work/www/file.bin" "$work/www/blocked/"
cp "$work/www/file.bin" "$work/www/withdrawn/"
start_nginx "$work/www"
start_squid "$work/squid" "acl gets method GET
acl withdrawn urlpath_regex ^/withdrawn/
acl blocked urlpath_regex ^/blocked/
http_access deny blocked
http_access deny withdrawn gets"
proxy=127.0.0.1:$SQUID_PORT
base=http://127.0.0.1:$NGINX_PORT
fetch squid 0 --proxy "$proxy" -n 3 "$base/file.bin"
cmp -s "$work/squid/file.bin" "$work/www/file.bin" || fail "squid: not the file: $(cat "$work/squid.err")"
fetch squid-probe 3 --proxy "$proxy" "$base/blocked/file.bin"
grep -qF "the server answered 403 Forbidden (through the proxy $proxy)" "$work/squid-probe.err" ||
  fail "squid-probe: $(cat "$work/squid-probe.err")"
fetch squid-get 3 --proxy "$proxy" -n 3 "$base/withdrawn/file.bin"
grep -qE "the server answered 403 Forbidden \(through the proxy $proxy\) for bytes [0-9]+-[0-9]+, 3 times in a row" \
  "$work/squid-get.err" || fail "squid-get: $(cat "$work/squid-get.err")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "segdl refusal: ok"
