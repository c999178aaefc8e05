#!/usr/bin/env bash
# segdl through the test server's proxy, in front of nginx: http_proxy sends whole addresses,
# https_proxy opens a tunnel per request (the certificate checked is still nginx's),
# no_proxy bypasses the proxy, --proxy overrides the environment, and a proxy that asks for
# credentials ends the run with that reason.
# Usage: segdl_proxy.sh SERVER-COMMAND... -- SEGDL-COMMAND...   (under Wine: wine64 before each)
set -euo pipefail
source "$(dirname "$0")/common.sh"
split_commands "$@"
# Only the proxies that this script names.
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY

start_work proxy
bash "$here/tls/make-certs.sh" "$work/tls" >/dev/null
ca=$work/tls/ca.pem
head -c 2000000 /dev/urandom >"$work/www/file.bin"
start_nginx_tls "$work/www" "$work/tls"
plain="http://127.0.0.1:$NGINX_PORT/file.bin"
secure="https://127.0.0.1:$NGINX_TLS_PORT/file.bin"
start_test_server proxy "$work/proxy.log" "${server[@]}"
proxy=127.0.0.1:$TEST_SERVER_PORT
start_test_server proxy-auth "$work/auth.log" "${server[@]}"
auth=127.0.0.1:$TEST_SERVER_PORT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# fetch NAME EXPECTED-EXIT [VAR=VALUE...] -- SEGDL-ARGS...: one run into $work/NAME.
fetch() {
  local name=$1 expected=$2 status=0
  shift 2
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  env ${vars[@]+"${vars[@]}"} "${segdl[@]}" -q -d "$work/$name" "$@" >/dev/null \
    2>"$work/$name.err" || status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit $status, expected $expected: $(cat "$work/$name.err")"
}
logged() { sleep 0.3; grep -c -- "$2" "$1" || true; } # the server writes its log every 50 ms

fetch http 0 http_proxy="http://$proxy/" -- -n 3 -U "segdl-test/1" "$plain"
cmp "$work/http/file.bin" "$work/www/file.bin" || fail "http: not the file"
[ "$(logged "$work/proxy.log" "^GET $plain segdl-test/1\$")" -eq 3 ] ||
  fail "http: not three GETs with the whole address and the agent: $(cat "$work/proxy.log")"
[ "$(logged "$work/proxy.log" "^HEAD $plain ")" -eq 1 ] || fail "http: no HEAD through the proxy"

: >"$work/proxy.log"
fetch https 0 HTTPS_PROXY="$proxy" -- -n 4 --ca-certificate "$ca" "$secure"
cmp "$work/https/file.bin" "$work/www/file.bin" || fail "https: not the file"
[ "$(logged "$work/proxy.log" "^CONNECT 127.0.0.1:$NGINX_TLS_PORT ")" -eq 5 ] ||
  fail "https: not five tunnels (the probe and four parts): $(cat "$work/proxy.log")"
[ "$(logged "$work/proxy.log" "^GET")" -eq 0 ] || fail "https: a request outside a tunnel"

# The https proxy does not vouch for the server: a certificate for another name still fails.
fetch wrong-name 3 https_proxy="$proxy" -- --ca-certificate "$ca" \
  "https://127.0.0.1:$NGINX_TLS_PORT_WRONGNAME/file.bin"
grep -qF "certificate is for another name" "$work/wrong-name.err" || fail "wrong-name: $(cat "$work/wrong-name.err")"

# no_proxy: a proxy that would refuse is bypassed; NO_PROXY works as well.
# (The folders differ by more than case: Windows names ignore it.)
for pair in lower:no_proxy upper:NO_PROXY; do
  fetch "bypass-${pair%%:*}" 0 http_proxy="$auth" "${pair#*:}=localhost,127.0.0.1" -- "$plain"
  cmp "$work/bypass-${pair%%:*}/file.bin" "$work/www/file.bin" || fail "${pair#*:}: not the file"
done
[ ! -s "$work/auth.log" ] || fail "no_proxy: the proxy was asked: $(cat "$work/auth.log")"

# --proxy wins over the environment.
: >"$work/proxy.log"
fetch option 0 http_proxy="$auth" -- --proxy "http://$proxy" "$plain"
[ "$(logged "$work/proxy.log" "^GET $plain ")" -ge 1 ] || fail "--proxy: not used"

# A proxy that wants credentials: exit 3 and the reason, for http and for a tunnel.
for url in "$plain" "$secure"; do
  fetch auth 3 -- --proxy "$auth" --ca-certificate "$ca" "$url"
  grep -qF "the proxy $auth asks for a user name and password (407 Proxy Authentication Required)" \
    "$work/auth.err" || fail "407 for $url: $(cat "$work/auth.err")"
  [ -z "$(ls -A "$work/auth" 2>/dev/null)" ] || fail "407 for $url: files left"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "segdl proxy: ok"
