#!/usr/bin/env bash
# Starts or stops a private nginx on a loopback port for the tests that want a real peer.
# Usage: nginx-fixture.sh start|stop DIR
# start writes DIR/port; when nginx is not installed it writes nothing and the tests skip.
# The served file DIR/www/file.bin is "0123456789abcdef\n" repeated, cut to 300000 bytes.
# The same nginx serves TLS too (see start_nginx_tls in nginx.sh), with the test CA and
# certificates in DIR/tls: DIR/tls-ports holds the ports of the good, wrong-name, expired,
# self-signed and unknown-CA certificates and of the good one with TLS 1.2 only, in that
# order, on one line.
set -uo pipefail
action=$1
source "$(dirname "$0")/nginx.sh"
NGINX_DIR=$2

stop_nginx
rm -f "$NGINX_DIR/port" "$NGINX_DIR/tls-ports"
[ "$action" = stop ] && exit 0

rm -rf "$NGINX_DIR"
mkdir -p "$NGINX_DIR/www"
if ! find_tool nginx >/dev/null; then
  echo "the tests against a real server will be skipped"
  exit 0
fi
yes 0123456789abcdef | head -c 300000 >"$NGINX_DIR/www/file.bin"
bash "$(dirname "$0")/tls/make-certs.sh" "$NGINX_DIR/tls" >/dev/null || exit 1
start_nginx_tls "$NGINX_DIR/www" "$NGINX_DIR/tls" "$NGINX_DIR" || exit 1
echo "$NGINX_PORT" >"$NGINX_DIR/port"
echo "$NGINX_TLS_PORT $NGINX_TLS_PORT_WRONGNAME $NGINX_TLS_PORT_EXPIRED" \
  "$NGINX_TLS_PORT_SELF $NGINX_TLS_PORT_UNKNOWN $NGINX_TLS_PORT_TLS12" >"$NGINX_DIR/tls-ports"
echo "nginx listens on 127.0.0.1:$NGINX_PORT, with TLS on $NGINX_TLS_PORT"
