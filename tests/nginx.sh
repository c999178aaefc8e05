# A private nginx on free loopback ports, for tests, the demo and the benchmarks.
# Usage: source tests/nginx.sh; start_nginx ROOT_DIR [NGINX_DIR]; ... ; stop_nginx
#    or: start_nginx_tls ROOT_DIR CERT_DIR [NGINX_DIR]
# Without NGINX_DIR a temporary one is made and removed again by stop_nginx. Sets NGINX_DIR,
# NGINX_PORT and NGINX_LOG (an access log: "$request_uri $status $body_bytes_sent"). A query
# "?rate=BYTES" limits the answer to that many bytes a second. Under /cap2/ the same files
# go to at most two connections of an address at once (503 beyond), under /cap1/ to one.
#
# start_nginx_tls serves the same root over TLS as well, with the certificates that
# tests/tls/make-certs.sh made in CERT_DIR:
#   NGINX_TLS_PORT       good.pem; /norange/NAME serves ROOT_DIR/NAME without ranges,
#                        /to-http/NAME redirects to http://127.0.0.1:NGINX_PORT/NAME
#   NGINX_TLS_PORT_WRONGNAME, _EXPIRED, _SELF, _UNKNOWN   one port per bad certificate
#   NGINX_TLS_PORT_TLS12 good.pem, TLS 1.2 only (session resumption works differently)
# and on the plain port /to-https/NAME redirects to https://127.0.0.1:NGINX_TLS_PORT/NAME.
# Requests on NGINX_TLS_PORT are also logged to NGINX_DIR/tls.log as
# "$request_uri $status $ssl_protocol $ssl_session_reused" (r: a resumed session).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/tools.sh"

# The server blocks: the plain one, and with CERT_DIR the TLS ones.
nginx_servers() { # root, cert_dir
  local root=$1 certs=${2:-}
  cat <<CONF
  map \$connection \$uneven_rate { ~[02468]\$ 1000000; default 8000000; }
  map \$arg_rate \$capped_rate { "" 0; default \$arg_rate; }
  limit_conn_zone \$binary_remote_addr zone=capped:1m;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    location / {
      if (\$arg_rate) { set \$limit_rate \$arg_rate; }
      if (\$arg_uneven) { set \$limit_rate \$uneven_rate; }
    }
    location /cap2/ { alias $root/; limit_conn capped 2; limit_rate \$capped_rate; }
    location /cap1/ { alias $root/; limit_conn capped 1; limit_rate \$capped_rate; }
CONF
  [ -n "$certs" ] && cat <<CONF
    location /to-https/ { rewrite ^/to-https/(.*)\$ https://127.0.0.1:$NGINX_TLS_PORT/\$1 redirect; }
CONF
  echo "  }"
  [ -n "$certs" ] || return 0
  cat <<CONF
  ssl_protocols TLSv1.2 TLSv1.3;
  log_format tls '\$request_uri \$status \$ssl_protocol \$ssl_session_reused';
  server {
    listen 127.0.0.1:$NGINX_TLS_PORT ssl;
    ssl_certificate $certs/good.pem;
    ssl_certificate_key $certs/good.key;
    access_log $NGINX_LOG bytes;
    access_log $NGINX_DIR/tls.log tls;
    root $root;
    location / { if (\$arg_rate) { set \$limit_rate \$arg_rate; } }
    location /norange/ { alias $root/; max_ranges 0; }
    location /to-http/ { rewrite ^/to-http/(.*)\$ http://127.0.0.1:$NGINX_PORT/\$1 redirect; }
  }
  server {
    listen 127.0.0.1:$NGINX_TLS_PORT_TLS12 ssl;
    ssl_protocols TLSv1.2;
    ssl_certificate $certs/good.pem;
    ssl_certificate_key $certs/good.key;
    root $root;
  }
CONF
  local name port
  for name in wrongname expired self unknown; do
    case $name in
      wrongname) port=$NGINX_TLS_PORT_WRONGNAME ;;
      expired) port=$NGINX_TLS_PORT_EXPIRED ;;
      self) port=$NGINX_TLS_PORT_SELF ;;
      unknown) port=$NGINX_TLS_PORT_UNKNOWN ;;
    esac
    cat <<CONF
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $certs/$name.pem;
    ssl_certificate_key $certs/$name.key;
    root $root;
  }
CONF
  done
}

start_nginx() { # root, [nginx_dir]
  start_nginx_with "$1" "" "${2:-}"
}

start_nginx_tls() { # root, cert_dir, [nginx_dir]
  start_nginx_with "$1" "$2" "${3:-}"
}

start_nginx_with() { # root, cert_dir (may be empty), nginx_dir (may be empty)
  local root=$1 certs=$2
  NGINX_BIN=$(find_tool nginx) || return 1
  NGINX_OWN_DIR=""
  if [ -n "$3" ]; then
    NGINX_DIR=$3
    mkdir -p "$NGINX_DIR"
  else
    NGINX_DIR=$(mktemp -d /tmp/setup-nginx.XXXXXX)
    NGINX_OWN_DIR=1
  fi
  NGINX_LOG=$NGINX_DIR/access.log
  local try
  for try in $(seq 1 20); do
    # Seven ports in a row: plain, good TLS, one per bad certificate, TLS 1.2 only.
    NGINX_PORT=$((20000 + RANDOM % 40000))
    NGINX_TLS_PORT=$((NGINX_PORT + 1))
    NGINX_TLS_PORT_WRONGNAME=$((NGINX_PORT + 2))
    NGINX_TLS_PORT_EXPIRED=$((NGINX_PORT + 3))
    NGINX_TLS_PORT_SELF=$((NGINX_PORT + 4))
    NGINX_TLS_PORT_UNKNOWN=$((NGINX_PORT + 5))
    NGINX_TLS_PORT_TLS12=$((NGINX_PORT + 6))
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
$(nginx_servers "$root" "$certs")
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
