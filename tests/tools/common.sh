# What the segdl test scripts share: nginx, the test server, and a scratch folder with a www
# folder for nginx, all gone when the script ends, however it ends.
#   source "$(dirname "$0")/common.sh"; start_work NAME
# Sets here to the tests folder.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/nginx.sh"
source "$here/tools/server.sh"

start_work() { # name
  work=$(mktemp -d "/tmp/setup-segdl-$1.XXXXXX")
  trap 'stop_test_servers; stop_nginx; rm -rf "$work"' EXIT
  mkdir -p "$work/www"
}

# stopped: the status a shell sees when segdl, stopped by that signal, has saved its state
# and ended as the signal ends a program (128 + its number; under Wine the program's exit
# code 130, which is the same for INT).
take_signal_and_command() { # SIGNAL SEGDL-COMMAND...: sets signal, stopped and the segdl array
  signal=$1
  stopped=$((128 + $(kill -l "$signal")))
  shift
  segdl=("$@")
}

# Waits until segdl's temporary file exists (its download has begun: under an emulator the
# program's start alone can take seconds), then lets the download run SECONDS more. After
# 60 s without the file it goes on, and the caller's checks fail.
began_then() { # file, seconds
  local i
  for i in $(seq 1 600); do
    [ -e "$1" ] && break
    sleep 0.1
  done
  sleep "$2"
}

# The body bytes of nginx's answers to the requests for exactly URI (its query included, so
# that runs that asked with different queries are told apart), by its log. nginx logs a
# request when it ends, which can come after the client has gone (on a busy machine, well
# after): this waits, up to 10 s, until they come to at least BYTES, and prints the sum.
logged_bytes() { # uri, bytes
  local sum
  for _ in $(seq 1 100); do
    sum=$(uri=$1 awk '$1 == ENVIRON["uri"] && ($2 == 206 || $2 == 200) {n += $3} END {print n + 0}' "$NGINX_LOG")
    [ "$sum" -ge "$2" ] && break
    sleep 0.1
  done
  echo "$sum"
}

# How many answers with a body (200 or 206) nginx has logged for exactly URI.
logged_answers() { # uri
  uri=$1 awk '$1 == ENVIRON["uri"] && ($2 == 206 || $2 == 200) {n++} END {print n + 0}' "$NGINX_LOG"
}
