#!/usr/bin/env bash
# Starts or stops a private nginx on a loopback port for the tests that want a real peer.
# Usage: nginx-fixture.sh start|stop DIR
# start writes DIR/port; when nginx is not installed it writes nothing and the tests skip.
# The served file DIR/www/file.bin is "0123456789abcdef\n" repeated, cut to 300000 bytes.
set -uo pipefail
action=$1 dir=$2
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

stop() {
  if [ -f "$dir/nginx.pid" ]; then
    kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 50); do [ -f "$dir/nginx.pid" ] || break; sleep 0.1; done
  fi
  rm -f "$dir/port"
}

if [ "$action" = stop ]; then stop; exit 0; fi

stop
rm -rf "$dir"
mkdir -p "$dir/www" "$dir/tmp"
if [ ! -x "$nginx_bin" ]; then
  echo "nginx is not installed: the tests against a real server will be skipped"
  exit 0
fi
yes 0123456789abcdef | head -c 300000 >"$dir/www/file.bin"
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  cat >"$dir/nginx.conf" <<CONF
user $(id -un);
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
  }
}
CONF
  if "$nginx_bin" -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" 2>>"$dir/start.log"; then
    echo "$port" >"$dir/port"
    echo "nginx listens on 127.0.0.1:$port"
    exit 0
  fi
done
echo "nginx did not start; see $dir/error.log" >&2
exit 1
