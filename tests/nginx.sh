# A private nginx on a free loopback port, for tests and benchmarks.
# Usage: source tests/nginx.sh; start_nginx ROOT_DIR [EXTRA_HTTP_CONFIG]; ... ; stop_nginx
# Sets NGINX_PORT and NGINX_LOG (an access log: "$request_uri $status $body_bytes_sent").
NGINX_BIN=$(command -v nginx || echo /usr/sbin/nginx)

start_nginx() {
  local root=$1 extra=${2:-}
  NGINX_DIR=$(mktemp -d /tmp/setup-nginx.XXXXXX)
  NGINX_LOG=$NGINX_DIR/access.log
  local try
  for try in 1 2 3 4 5; do
    NGINX_PORT=$((20000 + RANDOM % 20000))
    cat >"$NGINX_DIR/nginx.conf" <<CONF
worker_processes 1;
daemon on;
error_log $NGINX_DIR/error.log;
pid $NGINX_DIR/nginx.pid;
events { worker_connections 256; }
http {
  log_format bytes '\$request_uri \$status \$body_bytes_sent';
  access_log $NGINX_LOG bytes;
  client_body_temp_path $NGINX_DIR;
  proxy_temp_path $NGINX_DIR;
  fastcgi_temp_path $NGINX_DIR;
  uwsgi_temp_path $NGINX_DIR;
  scgi_temp_path $NGINX_DIR;
  $extra
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    location / { if (\$arg_rate) { set \$limit_rate \$arg_rate; } }
  }
}
CONF
    if "$NGINX_BIN" -c "$NGINX_DIR/nginx.conf" -p "$NGINX_DIR" 2>/dev/null; then
      return 0
    fi
  done
  echo "nginx would not start" >&2
  return 1
}

stop_nginx() {
  [ -f "$NGINX_DIR/nginx.pid" ] && kill "$(cat "$NGINX_DIR/nginx.pid")" 2>/dev/null
  sleep 0.2
  rm -rf "$NGINX_DIR"
}
