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
