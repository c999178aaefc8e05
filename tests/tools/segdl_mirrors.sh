#!/usr/bin/env bash
# segdl with several addresses of one file, against nginx and a port nobody listens on: a
# missing mirror and one that is down leave the file to the one that serves; with a pin two
# mirrors both serve ranges; a mirror of another file of the same size never makes a mixed
# file. The report names what each address did.
# Usage: segdl_mirrors.sh SERVER-COMMAND... -- SEGDL-COMMAND...   (under Wine: wine64 before each)
set -euo pipefail
source "$(dirname "$0")/common.sh"
split_commands "$@"
# Only the servers that this script starts: no proxy of the environment.
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY

start_work mirrors
mkdir -p "$work/www/copy" "$work/www/other"
head -c 3000000 /dev/urandom >"$work/www/file.bin"
cp "$work/www/file.bin" "$work/www/copy/file.bin"
head -c 3000000 /dev/urandom >"$work/www/other/file.bin"
start_nginx "$work/www"
base="http://127.0.0.1:$NGINX_PORT"
right=$(sha256sum "$work/www/file.bin" | cut -d' ' -f1)
# A port nobody listens on: one that a server had and gave back.
start_test_server silent "$work/gone.log" "${server[@]}"
refused=$TEST_SERVER_PORT
kill "$TEST_SERVER_PID"
wait "$TEST_SERVER_PID" 2>/dev/null || true

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
says() { grep -qF -- "$2" "$work/$1.err" || fail "$1: no '$2' in: $(cat "$work/$1.err")"; }
# run NAME ARGS...: segdl into $work/NAME; sets status.
run() {
  local name=$1
  shift
  status=0
  "${segdl[@]}" -d "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
}

# Pinned or not: the file from the one address that serves it, the others set aside.
for pin in "" "--sha256=$right"; do
  name=left${pin:+-pinned}
  run "$name" -n 4 $pin "$base/missing.bin" "http://127.0.0.1:$refused/file.bin" "$base/file.bin"
  [ "$status" -eq 0 ] || fail "$name: exit $status: $(cat "$work/$name.err")"
  cmp -s "$work/$name/file.bin" "$work/www/file.bin" || fail "$name: not the file"
  says "$name" "from $base/missing.bin (set aside: "
  says "$name" "404"
  says "$name" "from http://127.0.0.1:$refused/file.bin (no answer: cannot connect"
  says "$name" "2.9 MiB from $base/file.bin"
done

# Two mirrors with a pin: each serves ranges of the file.
run both -n 4 --sha256 "$right" "$base/file.bin?rate=1m" "$base/copy/file.bin?rate=1m"
[ "$status" -eq 0 ] || fail "both: exit $status: $(cat "$work/both.err")"
cmp -s "$work/both/file.bin" "$work/www/file.bin" || fail "both: not the file"
for uri in "/file.bin?rate=1m" "/copy/file.bin?rate=1m"; do
  [ "$(logged_bytes "$uri" 1)" -gt 0 ] || fail "both: no bytes from $uri"
done

# A mirror of another file of the same size: with a pin the right file or a clear failure
# (exit 4, nothing kept); without one either file whole, never a mix.
run mixed-pinned -n 4 --sha256 "$right" "$base/file.bin?rate=2m" "$base/other/file.bin?rate=2m"
if [ "$status" -eq 0 ]; then
  cmp -s "$work/mixed-pinned/file.bin" "$work/www/file.bin" || fail "mixed-pinned: not the file"
elif [ "$status" -eq 4 ]; then
  [ -z "$(ls -A "$work/mixed-pinned" 2>/dev/null)" ] || fail "mixed-pinned: left $(ls "$work/mixed-pinned")"
else
  fail "mixed-pinned: exit $status: $(cat "$work/mixed-pinned.err")"
fi
run mixed -n 4 "$base/file.bin?rate=2m" "$base/other/file.bin?rate=2m"
[ "$status" -eq 0 ] || fail "mixed: exit $status: $(cat "$work/mixed.err")"
cmp -s "$work/mixed/file.bin" "$work/www/file.bin" || cmp -s "$work/mixed/file.bin" "$work/www/other/file.bin" ||
  fail "mixed: a file that is neither mirror's"

[ "$failures" -eq 0 ] || exit 1
echo "segdl mirrors: ok"
