#!/usr/bin/env bash
# segdl killed outright (kill -9: no handler runs) in the middle of a throttled download: the
# state it saved during the run lets the next run resume, fetching again at most the data of
# the last save interval (10 s), and the file ends byte-identical.
# Usage: segdl_crash.sh SEGDL-COMMAND...   (under Wine: wine64 segdl.exe)
set -euo pipefail
segdl=("$@")
source "$(dirname "$0")/common.sh"

start_work crash
mkdir -p "$work/out"
size=8000000
rate=200000 # per connection; two connections
head -c "$size" /dev/urandom >"$work/www/crash.bin"
start_nginx "$work/www"
url="http://127.0.0.1:$NGINX_PORT/crash.bin"

"${segdl[@]}" -q -n 2 -d "$work/out" "$url?rate=$rate" >"$work/first.out" 2>"$work/first.err" &
pid=$!
# Past the first save (10 s after the start), well before the end (20 s).
began_then "$work/out/crash.bin.~qmvt" 12
kill -9 "$pid" || { echo "segdl ended before the kill:"; cat "$work/first.err"; exit 1; }
wait "$pid" 2>/dev/null || true
state="$work/out/crash.bin.~qmvt2"
[ -f "$state" ] || { echo "no state file after the kill"; ls -la "$work/out"; exit 1; }
saved=$(awk -F= '/^RcvdSize=/ {gsub("\r", "", $2); n += $2} END {print n + 0}' "$state")
[ "$saved" -gt 0 ] || { echo "the state claims no bytes"; cat "$state"; exit 1; }

"${segdl[@]}" -q -n 2 -d "$work/out" "$url" >"$work/second.out"
cmp "$work/out/crash.bin" "$work/www/crash.bin"
[ ! -e "$state" ] && [ ! -e "${state%2}" ] || { echo "state or temporary file left"; exit 1; }
# Each run's requests are told by their address: the killed run's may reach nginx's log late.
fetched=$(logged_bytes /crash.bin $((size - saved)))
sent_first=$(logged_bytes "/crash.bin?rate=$rate" 0)
again=$((sent_first + fetched - size))
limit=$((2 * rate * 11)) # one save interval of both connections, and a second to spare
echo "first run: $sent_first bytes sent, $saved saved; second run fetched $fetched; fetched twice: $again (at most $limit)"
[ "$fetched" -eq $((size - saved)) ] || { echo "the second run did not fetch exactly the missing bytes"; exit 1; }
[ "$again" -le "$limit" ] || { echo "more than the last interval was fetched again"; exit 1; }
echo "segdl crash: ok"
