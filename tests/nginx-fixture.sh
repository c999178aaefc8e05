#!/usr/bin/env bash
# Starts or stops a private nginx on a loopback port for the tests that want a real peer.
# Usage: nginx-fixture.sh start|stop DIR
# start writes DIR/port; when nginx is not installed it writes nothing and the tests skip.
# The served file DIR/www/file.bin is "0123456789abcdef\n" repeated, cut to 300000 bytes.
set -uo pipefail
action=$1
source "$(dirname "$0")/nginx.sh"
NGINX_DIR=$2

stop_nginx
rm -f "$NGINX_DIR/port"
[ "$action" = stop ] && exit 0

rm -rf "$NGINX_DIR"
mkdir -p "$NGINX_DIR/www"
if [ ! -x "$NGINX_BIN" ]; then
  echo "nginx is not installed: the tests against a real server will be skipped"
  exit 0
fi
yes 0123456789abcdef | head -c 300000 >"$NGINX_DIR/www/file.bin"
start_nginx "$NGINX_DIR/www" "$NGINX_DIR" || exit 1
echo "$NGINX_PORT" >"$NGINX_DIR/port"
echo "nginx listens on 127.0.0.1:$NGINX_PORT"
