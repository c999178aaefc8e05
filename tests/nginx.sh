# A private nginx on a free loopback port, for tests, the demo and the benchmarks.
# Usage: source tests/nginx.sh; start_nginx ROOT_DIR [NGINX_DIR]; ... ; stop_nginx
# Without NGINX_DIR a temporary one is made and removed again by stop_nginx. Sets NGINX_DIR,
# NGINX_PORT and NGINX_LOG (an access log: "$request_uri $status $body_bytes_sent"). A query
# "?rate=BYTES" limits the answer to that many bytes a second.
NGINX_BIN=$(command -v nginx || echo /usr/sbin/nginx)

start_nginx() {
  local root=$1
  NGINX_OWN_DIR=""
  if [ -n "${2:-}" ]; then
    NGINX_DIR=$2
    mkdir -p "$NGINX_DIR"
  else
    NGINX_DIR=$(mktemp -d /tmp/setup-nginx.XXXXXX)
    NGINX_OWN_DIR=1
  fi
  NGINX_LOG=$NGINX_DIR/access.log
  local try
  for try in $(seq 1 20); do
    NGINX_PORT=$((20000 + RANDOM % 40000))
    # Workers run as the caller, so they read whatever the caller can.
    cat >"$NGINX_DIR/nginx.conf" <<CONF
user $(id -un);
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
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    location / { if (\$arg_rate) { set \$limit_rate \$arg_rate; } }
  }
}
CONF
    if "$NGINX_BIN" -c "$NGINX_DIR/nginx.conf" -p "$NGINX_DIR" -e "$NGINX_DIR/error.log" \
      2>>"$NGINX_DIR/start.log"; then
      return 0
    fi
  done
  echo "nginx would not start; see $NGINX_DIR/error.log" >&2
  return 1
}

# Stops the nginx of NGINX_DIR and waits for it to go.
stop_nginx() {
  [ -n "${NGINX_DIR:-}" ] || return 0
  if [ -f "$NGINX_DIR/nginx.pid" ]; then
    kill "$(cat "$NGINX_DIR/nginx.pid")" 2>/dev/null || true
    local i
    for i in $(seq 50); do [ -f "$NGINX_DIR/nginx.pid" ] || break; sleep 0.1; done
  fi
  [ -n "${NGINX_OWN_DIR:-}" ] && rm -rf "$NGINX_DIR"
  return 0
}
