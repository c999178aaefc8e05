# What the segdl test scripts share: nginx, the test server, and a scratch folder with a www
# folder for nginx, all gone when the script ends, however it ends.
#   here=$(cd "$(dirname "$0")/.." && pwd); source "$here/tools/common.sh"; start_work NAME
source "$here/nginx.sh"
source "$here/tools/server.sh"

start_work() { # name
  work=$(mktemp -d "/tmp/setup-segdl-$1.XXXXXX")
  trap 'stop_test_servers; stop_nginx; rm -rf "$work"' EXIT
  mkdir -p "$work/www"
}
