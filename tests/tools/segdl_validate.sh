#!/usr/bin/env bash
# segdl against nginx: a pinned SHA-256 keeps the right file and refuses a wrong one (exit 4,
# both digests shown, nothing left behind); a file replaced on the server between a stop and
# the resume ends as the new file, never a mix of both.
# Usage: segdl_validate.sh SIGNAL SEGDL-COMMAND...   (under Wine: INT wine64 segdl.exe)
set -euo pipefail
source "$(dirname "$0")/common.sh"
take_signal_and_command "$@"

start_work validate
head -c 3000000 /dev/urandom >"$work/www/file.bin"
start_nginx "$work/www"
base="http://127.0.0.1:$NGINX_PORT"
right=$(sha256sum "$work/www/file.bin" | cut -d' ' -f1)
wrong=$(printf 'another file' | sha256sum | cut -d' ' -f1)
upper=$(printf '%s' "$right" | tr a-f A-F)

fail() { echo "$1"; [ -f "$work/err" ] && cat "$work/err"; exit 1; }

# The right pin, in the address or as an option (any case): the file, under its own name.
"${segdl[@]}" -q -n 5 -d "$work/a" "$base/file.bin#sha256=$upper" >/dev/null 2>"$work/err" ||
  fail "right pin in the address: exit $?"
cmp "$work/a/file.bin" "$work/www/file.bin"
[ "$(ls "$work/a")" = "file.bin" ] || fail "files left: $(ls "$work/a")"
"${segdl[@]}" -q -d "$work/b" --sha256 "$right" "$base/file.bin" >/dev/null 2>"$work/err" ||
  fail "right pin as an option: exit $?"
cmp "$work/b/file.bin" "$work/www/file.bin"
sleep 0.3 # nginx writes its log when each request ends
! grep -qi sha256 "$NGINX_LOG" || fail "the pin reached the server: $(grep -i sha256 "$NGINX_LOG")"
echo "right pin: ok"

# A wrong pin: exit 4, both digests named, no file of any of the job's names.
for how in address option; do
  status=0
  if [ $how = address ]; then
    "${segdl[@]}" -q -d "$work/c" "$base/file.bin#sha256=$wrong" >/dev/null 2>"$work/err" || status=$?
  else
    "${segdl[@]}" -q -d "$work/c" --sha256 "$wrong" "$base/file.bin" >/dev/null 2>"$work/err" || status=$?
  fi
  [ "$status" -eq 4 ] || fail "wrong pin in the $how: exit $status, expected 4"
  grep -q "$right" "$work/err" && grep -q "$wrong" "$work/err" || fail "both digests not shown"
  [ -z "$(ls -A "$work/c")" ] || fail "files left: $(ls -A "$work/c")"
done
status=0
"${segdl[@]}" -q -d "$work/c" --sha256 "${right:1}" "$base/file.bin" >/dev/null 2>"$work/err" ||
  status=$?
[ "$status" -eq 2 ] || fail "a short digest: exit $status, expected 2"
echo "wrong pin: ok"

# Stopped half-way, the file replaced by another of the same size (a new ETag), resumed.
"${segdl[@]}" -q -n 5 -d "$work/d" "$base/file.bin?rate=200k" >/dev/null 2>"$work/err" &
pid=$!
began_then "$work/d/file.bin.~qmvt" 1.5
kill -"$signal" "$pid" || fail "segdl ended before the stop"
status=0
wait "$pid" || status=$?
[ "$status" -eq "$stopped" ] || fail "first run: exit $status, expected $stopped"
grep -q '^ETag=' "$work/d/file.bin.~qmvt2" || fail "no validators in the state"
head -c 3000000 /dev/urandom >"$work/new.bin"
touch -d '2020-01-02 03:04:05' "$work/new.bin"
mv "$work/new.bin" "$work/www/file.bin"
"${segdl[@]}" -q -n 5 -d "$work/d" "$base/file.bin" >/dev/null 2>"$work/err" ||
  fail "second run: exit $?"
cmp "$work/d/file.bin" "$work/www/file.bin" || fail "not the new file"
echo "file replaced between stop and resume: ok"

# A second run for a file already here: with its pin nothing is asked at all; with -N only
# the probe, and a range only once the file's size or time differs from the server's. Every
# saved file gets the server's time. Without either the file is fetched again: a file is
# never trusted on its name alone.
requests() { sleep 0.3; wc -l <"$NGINX_LOG"; } # nginx writes its log when each request ends
gets_since() { tail -n +"$(($1 + 1))" "$NGINX_LOG" | awk '$3 > 0' | wc -l; } # HEADs send 0 bytes
"${segdl[@]}" -q -N -d "$work/e" "$base/file.bin" >/dev/null 2>"$work/err" || fail "-N, first run: exit $?"
cmp "$work/e/file.bin" "$work/www/file.bin"
[ "$(stat -c %Y "$work/e/file.bin")" = "$(stat -c %Y "$work/www/file.bin")" ] ||
  fail "the saved file has not the server's time"
sum=$(sha256sum "$work/www/file.bin" | cut -d' ' -f1)

before=$(requests)
"${segdl[@]}" -d "$work/e" --sha256 "$sum" "$base/file.bin" >"$work/out" 2>"$work/err" ||
  fail "pinned, already here: exit $?"
[ "$(requests)" = "$before" ] || fail "pinned, already here: the server was asked"
grep -q "already here, SHA-256 matches" "$work/err" || fail "pinned: no word of the file being here"
grep -q "file.bin" "$work/out" || fail "pinned: no path printed"

before=$(requests)
"${segdl[@]}" -N -d "$work/e" "$base/file.bin" >/dev/null 2>"$work/err" || fail "-N, same file: exit $?"
[ "$(gets_since "$before")" = 0 ] || fail "-N, same file: a range was fetched"
grep -q "already here, size and time match" "$work/err" || fail "-N: no word of the file being here"

touch -d '2021-05-06 07:08:09' "$work/e/file.bin"
before=$(requests)
"${segdl[@]}" -q -N -d "$work/e" "$base/file.bin" >/dev/null 2>"$work/err" || fail "-N, other time: exit $?"
[ "$(gets_since "$before")" -gt 0 ] || fail "-N, other time: nothing fetched"
cmp "$work/e/file.bin" "$work/www/file.bin"

before=$(requests)
"${segdl[@]}" -q -d "$work/e" "$base/file.bin" >/dev/null 2>"$work/err" || fail "plain rerun: exit $?"
[ "$(gets_since "$before")" -gt 0 ] || fail "a file without a pin or -N was trusted on its name"
echo "a file already here: ok"
