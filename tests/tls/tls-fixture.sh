#!/usr/bin/env bash
# Starts or stops a private nginx speaking TLS on loopback, one port per test certificate,
# for the tests of the TLS channel. Usage: tls-fixture.sh start|stop DIR
# start makes DIR/certs (tests/tls/make-certs.sh), DIR/www and DIR/ports with lines
# "NAME PORT": good (TLS 1.2 and 1.3), good12 (TLS 1.2 only), wrongname, expired, self,
# unknown, cnonly (a name in the subject only), sni (a certificate by the name the client
# sends), and plain (no TLS at all). When nginx is not installed it writes no ports file and
# the tests skip.
set -uo pipefail
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
source "$(dirname "$0")/../nginx.sh"
NGINX_DIR=$dir
stop_nginx
rm -f "$dir/ports"
[ "$action" = stop ] && exit 0
# The certificates come first: trusting the test CA needs them even without a server.
bash "$(dirname "$0")/make-certs.sh" "$dir/certs" >/dev/null || exit 1
# An older form beside them: signed by the test CA, named by its common name "localhost"
# alone, with no alternative names at all.
if [ ! -f "$dir/certs/cnonly.pem" ]; then
  (cd "$dir/certs" &&
    openssl req -newkey rsa:2048 -nodes -keyout cnonly.key -out cnonly.csr \
      -subj /CN=localhost >/dev/null 2>&1 &&
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >cnonly.ext &&
    openssl x509 -req -in cnonly.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 \
      -extfile cnonly.ext -out cnonly.pem >/dev/null 2>&1 && rm -f cnonly.csr cnonly.ext) ||
    exit 1
fi
NGINX_BIN=$(find_tool nginx) || { echo "TLS tests will be skipped"; exit 0; }

mkdir -p "$dir/www"
rm -f "$dir/access.log"
yes 0123456789abcdef | head -c 300000 >"$dir/www/file.bin"
printf 'small\n' >"$dir/www/small.txt"

names=(good good12 wrongname expired self unknown cnonly sni plain)
server() { # name, port
  local cert=$1 extra=""
  case $1 in
    plain) echo "  server { listen 127.0.0.1:$2; root $dir/www; }"; return ;;
    good12) cert=good; extra="ssl_protocols TLSv1.2;" ;;
    # By the name the client sends: localhost gets the good certificate, any other name
    # (or none) the one for other.example.
    sni) server wrongname "$2"
      extra="server_name localhost;"; cert=good ;;
  esac
  echo "  server { listen 127.0.0.1:$2 ssl; root $dir/www; $extra"
  echo "    ssl_certificate $dir/certs/$cert.pem; ssl_certificate_key $dir/certs/$cert.key; }"
}

for try in $(seq 1 20); do
  base=$((20000 + RANDOM % 40000))
  {
    echo "user $(id -un); worker_processes 1; daemon on;"
    echo "error_log $dir/error.log; pid $dir/nginx.pid;"
    echo "events { worker_connections 256; }"
    # The log tells which handshakes resumed a session ("r") and with which protocol.
    echo "http { log_format tls '\$server_port \$ssl_protocol \$ssl_session_reused \$request_uri \$status';"
    echo "  access_log $dir/access.log tls; client_body_temp_path $dir; proxy_temp_path $dir;"
    echo "  fastcgi_temp_path $dir; uwsgi_temp_path $dir; scgi_temp_path $dir;"
    # Session IDs (TLS 1.2) and tickets (both) let a second connection resume.
    echo "  ssl_session_cache shared:tls:1m; ssl_session_tickets on;"
    # This nginx would not offer TLS 1.3 unless asked to.
    echo "  ssl_protocols TLSv1.2 TLSv1.3;"
    for i in "${!names[@]}"; do server "${names[$i]}" $((base + i)); done
    echo "}"
  } >"$dir/nginx.conf"
  if "$NGINX_BIN" -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log" 2>>"$dir/start.log"; then
    for i in "${!names[@]}"; do echo "${names[$i]} $((base + i))"; done >"$dir/ports"
    echo "TLS nginx listens on 127.0.0.1:$base-$((base + ${#names[@]} - 1))"
    exit 0
  fi
done
echo "nginx would not start; see $dir/error.log" >&2
exit 1
