#!/usr/bin/env bash
# segdl downloads from nginx in ranges; stopped by a signal it keeps its state; run again it fetches only the missing bytes.
# Usage: segdl_resume.sh SIGNAL SEGDL-COMMAND...   (under Wine: INT wine64 segdl.exe)
set -euo pipefail
source "$(dirname "$0")/common.sh"
take_signal_and_command "$@"

start_work resume
mkdir -p "$work/out"
head -c 3000000 /dev/urandom >"$work/www/组件.bin"
start_nginx "$work/www"
path=/%E7%BB%84%E4%BB%B6.bin
url="http://127.0.0.1:$NGINX_PORT$path"

# A plain download in five parts, byte for byte.
head -c 5000000 /dev/urandom >"$work/www/plain.bin"
out=$("${segdl[@]}" -q -n 5 -d "$work/plain" "http://127.0.0.1:$NGINX_PORT/plain.bin")
cmp "$work/plain/plain.bin" "$work/www/plain.bin"
logged_bytes /plain.bin 5000000 >/dev/null
[ "$(grep -c '^/plain.bin 206 1000000$' "$NGINX_LOG")" -eq 5 ] || { echo "not five ranges"; exit 1; }
echo "plain download: ok ($out)"

# First run, throttled, stopped half-way.
"${segdl[@]}" -q -n 5 -d "$work/out" "$url?rate=200k" >"$work/first.out" 2>"$work/first.err" &
pid=$!
began_then "$work/out/%E7%BB%84%E4%BB%B6.bin.~qmvt" 1.5
kill -"$signal" "$pid" || { echo "segdl ended before the stop:"; cat "$work/first.err"; exit 1; }
status=0
wait "$pid" || status=$?
[ "$status" -eq "$stopped" ] || { echo "first run: exit $status, expected $stopped"; cat "$work/first.err"; exit 1; }
grep -qF "run again to resume" "$work/first.err" || { echo "no word of a resume:"; cat "$work/first.err"; exit 1; }
state="$work/out/%E7%BB%84%E4%BB%B6.bin.~qmvt2"
[ -f "$state" ] || { echo "no state file after the stop"; ls -la "$work/out"; exit 1; }
[ -f "${state%2}" ] || { echo "no temporary file after the stop"; exit 1; }
saved=$(awk -F= '/^RcvdSize=/ {gsub("\r", "", $2); n += $2} END {print n + 0}' "$state")
[ "$saved" -gt 0 ] && [ "$saved" -lt 3000000 ] || { echo "saved $saved bytes"; exit 1; }

# Second run, unthrottled: exactly the missing bytes. Its requests are told from the first
# run's by their address (no rate): a stopped run's requests may reach nginx's log late.
"${segdl[@]}" -q -n 5 -d "$work/out" "$url" >"$work/second.out"
cmp "$work/out/%E7%BB%84%E4%BB%B6.bin" "$work/www/组件.bin"
[ ! -e "$state" ] && [ ! -e "${state%2}" ] || { echo "state or temporary file left"; exit 1; }
missing=$((3000000 - saved))
fetched=$(logged_bytes "$path" "$missing")
echo "saved $saved bytes; the second run fetched $fetched bytes in $(logged_answers "$path") requests (HEAD included)"
[ "$fetched" -eq "$missing" ] || { echo "expected $missing bytes"; exit 1; }
echo "segdl resume: ok"
