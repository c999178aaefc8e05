#!/usr/bin/env bash
# segdl's own words: each failure names its cause in one line with its exit code, and each
# option has its effect. Servers: nginx, and test_server for a server that never answers and
# one that resets.
# Usage: segdl_messages.sh SERVER-COMMAND... -- SEGDL-COMMAND...   (under Wine: wine64 before each)
set -euo pipefail
source "$(dirname "$0")/common.sh"
split_commands "$@"
# Only the servers that this script starts: no proxy of the environment.
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY

start_work msg
head -c 3000000 /dev/urandom >"$work/www/file.bin"
start_nginx "$work/www"
base="http://127.0.0.1:$NGINX_PORT"
start_test_server silent "$work/silent.log" "${server[@]}"
silent=$TEST_SERVER_PORT
start_test_server reset "$work/reset.log" "${server[@]}"
reset=$TEST_SERVER_PORT
# A port nobody listens on: one that a server had and gave back.
start_test_server silent "$work/gone.log" "${server[@]}"
refused=$TEST_SERVER_PORT
kill "$TEST_SERVER_PID"
wait "$TEST_SERVER_PID" 2>/dev/null || true

# Under Wine (the command is not segdl itself) two cases cannot be made: Wine takes a reset's
# error while it reports the close, so the program reads an orderly end; and it does not
# pass a file-size limit on as a full disk.
native=1
[ "${segdl[0]##*/}" = segdl ] || native=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME EXPECTED-EXIT ARGS...: runs segdl in $work/NAME; its stdout and stderr stay there.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  mkdir -p "$work/$name"
  (cd "$work/$name" && "${segdl[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err") || status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit $status, expected $expected: $(cat "$work/$name.err")"
}
says() { grep -qF -- "$2" "$work/$1.err" || fail "$1: no '$2' in: $(cat "$work/$1.err")"; }
silent_about() { ! grep -qF -- "$2" "$work/$1.err" || fail "$1: '$2' should not be in: $(cat "$work/$1.err")"; }
lines() { [ "$(wc -l <"$work/$1.err")" -eq "$2" ] || fail "$1: not $2 line(s): $(cat "$work/$1.err")"; }

# Failures: name | exit | message fragment | arguments.
while IFS='|' read -r name code text args; do
  [ -n "$name" ] || continue
  [ "$name" != reset ] || [ "$native" -eq 1 ] || continue
  eval "set -- $args"
  run "$name" "$code" "$@"
  says "$name" "$text"
  lines "$name" 1
  [ -z "$(ls -A "$work/$name")" ] || fail "$name: left files: $(ls -A "$work/$name")"
done <<CASES
refused|3|cannot connect to 127.0.0.1:$refused: connection refused|http://127.0.0.1:$refused/file.bin
unknown-host|3|host not found: no-such-host.invalid|http://no-such-host.invalid/file.bin
not-a-url|2|not a valid http(s) address: not-a-url|not-a-url
other-scheme|2|not a valid http(s) address: ftp://127.0.0.1/x|ftp://127.0.0.1/x
no-answer|3|no answer from 127.0.0.1 in 2 s|--connect-timeout 2 http://127.0.0.1:$silent/file.bin
reset|3|connection reset|http://127.0.0.1:$reset/file.bin
status|3|the server answered 404 Not Found|$base/missing.bin
unknown-option|2|segdl: unknown option --foo|--foo $base/file.bin
bad-parts|2|segdl: --parts: not a number from 1 to 10: x|--parts x $base/file.bin
bad-parts-inline|2|segdl: --parts: not a number from 1 to 10: 11|--parts=11 $base/file.bin
bad-stall|2|segdl: --stall-timeout: not a number from 1 to 255: 0|-t 0 $base/file.bin
bad-tries|2|segdl: --max-tries: not a number|--max-tries -1 $base/file.bin
missing-value|2|segdl: --output: a value is missing|$base/file.bin --output
bad-proxy|2|--proxy: not an http:// proxy address: socks5://127.0.0.1:1|--proxy socks5://127.0.0.1:1 $base/file.bin
bad-mirror|2|not a valid http(s) address: ftp://127.0.0.1/x|$base/file.bin ftp://127.0.0.1/x
bad-sha|2|--sha256: not 64 hex digits: abc|--sha256 abc $base/file.bin
missing-folder|2|the folder sub does not exist|-o sub/name.bin $base/file.bin
to-stdout|2|--output: a segmented download cannot go to standard output|-o - $base/file.bin
to-stdout-inline|2|--output: a segmented download cannot go to standard output|--output=- $base/file.bin
CASES

# A full disk (a file-size limit below the file's size): the cause with the bytes needed, no
# empty temporary file, and no promise of a resume.
if [ "$native" -eq 1 ]; then
  status=0
  mkdir -p "$work/full"
  (cd "$work/full" && ulimit -f 1024 && trap '' XFSZ && exec "${segdl[@]}" -q "$base/file.bin") \
    >/dev/null 2>"$work/full.err" || status=$?
  [ "$status" -eq 1 ] || fail "full disk: exit $status: $(cat "$work/full.err")"
  says full "not enough space on the disk for"
  says full "3000000 bytes needed"
  silent_about full "run again"
  [ -z "$(ls -A "$work/full")" ] || fail "full disk: left files: $(ls -A "$work/full")"
fi

# Ctrl-C on a shell loop over addresses: the terminal interrupts the shell and segdl alike.
# segdl saves its state and ends by the signal, so the shell stops the loop instead of going
# on to the next address (as it would after a program that handled the interrupt and
# exited). perl puts the loop in a process group of its own, with SIGINT not ignored, as an
# interactive shell's foreground job has it.
if [ "$native" -eq 1 ]; then
  mkdir -p "$work/loop"
  (cd "$work/loop" && exec perl -e 'use POSIX; setpgid(0, 0); $SIG{INT} = "DEFAULT"; exec @ARGV' \
    bash -c 'for n in 1 2; do "$@" -q -d "$n" "'"$base"'/file.bin?rate=300k"; echo "went on after $n"; done' \
    loop "${segdl[@]}") >"$work/loop.out" 2>"$work/loop.err" &
  pid=$!
  began_then "$work/loop/1/file.bin.~qmvt" 1
  kill -INT -- -"$pid" || fail "loop: ended before the interrupt: $(cat "$work/loop.err")"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 130 ] || fail "loop: exit $status, expected 130 (the shell ended by SIGINT)"
  [ ! -s "$work/loop.out" ] || fail "loop: went on after the interrupt: $(cat "$work/loop.out")"
  [ ! -e "$work/loop/2" ] || fail "loop: the second address was fetched"
  [ -f "$work/loop/1/file.bin.~qmvt2" ] || fail "loop: no state kept for the first address"
fi

# A folder that cannot be made: a file stands where it would go.
touch "$work/plain-file"
run no-folder 2 -d "$work/plain-file/sub" "$base/file.bin"
says no-folder "cannot create the folder"

# Options: what each one does.
run output 0 -q -o named.bin "$base/file.bin"
cmp "$work/output/named.bin" "$work/www/file.bin" || fail "-o: not the file"
run output-inline 0 -q --output=inline.bin "$base/file.bin"
cmp "$work/output-inline/inline.bin" "$work/www/file.bin" || fail "--output=: not the file"
mkdir -p "$work/output-sub/sub"
run output-sub 0 -q -o sub/named.bin "$base/file.bin"
cmp "$work/output-sub/sub/named.bin" "$work/www/file.bin" || fail "-o sub/name: not the file"
run dir 0 -q -d new/deeper "$base/file.bin"
cmp "$work/dir/new/deeper/file.bin" "$work/www/file.bin" || fail "-d: not the file"
grep -qF "file.bin" "$work/dir.out" || fail "-d: the path is not on standard output"
run dir-and-output 0 -q --dir=there -o both.bin "$base/file.bin"
cmp "$work/dir-and-output/there/both.bin" "$work/www/file.bin" || fail "-d with -o: not the file"
lines_before=$(wc -l <"$NGINX_LOG")
run parts 0 -q -n 3 "$base/file.bin"
sleep 0.3 # nginx logs a request when it ends
[ "$(tail -n +"$((lines_before + 1))" "$NGINX_LOG" | grep -c '^/file.bin 206 1000000$')" -eq 3 ] ||
  fail "-n 3: not three ranges: $(tail -n +"$((lines_before + 1))" "$NGINX_LOG")"
run version 0 -V
grep -qE '^segdl [0-9]+\.[0-9]+' "$work/version.out" || fail "-V: $(cat "$work/version.out")"
run help 0 --help
for text in "--output" "--dir" "--parts" "--stall-timeout" "--connect-timeout" "--max-tries" \
  "--user-agent" "--restart" "--proxy" "--ca-certificate" "--sha256" "--quiet" "--version" \
  "Exit codes" "4  the file's SHA-256"; do
  grep -qF -- "$text" "$work/help.out" || fail "--help does not tell of $text"
done

# --max-tries ends a run whose server went away, keeps the state and names it; --restart
# then fetches the whole file again instead of resuming.
"${segdl[@]}" -q -n 2 --max-tries 2 -d "$work/tries" "$base/file.bin?rate=300k" \
  >/dev/null 2>"$work/tries.err" &
pid=$!
began_then "$work/tries/file.bin.~qmvt" 1.5
stop_nginx
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "--max-tries: exit $status: $(cat "$work/tries.err")"
says tries "failed 2 times in a row"
says tries "connection refused"
says tries "run again to resume (state in"
[ -f "$work/tries/file.bin.~qmvt2" ] || fail "--max-tries: no state kept"
start_nginx "$work/www"
run tries 0 -q -n 2 --restart -d "$work/tries" "http://127.0.0.1:$NGINX_PORT/file.bin"
sleep 0.3
fetched=$(awk '$2 == 206 || $2 == 200 {n += $3} END {print n + 0}' "$NGINX_LOG")
[ "$fetched" -eq 3000000 ] || fail "--restart: fetched $fetched bytes, not the whole file"
cmp "$work/tries/file.bin" "$work/www/file.bin" || fail "--restart: not the file"

# On a terminal the run ends with its size, time and average speed in place of the progress
# line (natively: `script` gives the program a terminal).
if [ "$native" -eq 1 ] && command -v script >/dev/null; then
  script -qec "$(printf '%q ' "${segdl[@]}" -d "$work/tty" "http://127.0.0.1:$NGINX_PORT/file.bin")" \
    /dev/null >"$work/tty.log" </dev/null
  final=$(tr '\r' '\n' <"$work/tty.log" | sed 's/\x1b\[K//g' | grep -v '^$' | tail -n 2 | head -n 1)
  echo "$final" | grep -qE '^2\.9 MiB in [0-9.]+ s, [0-9.]+ (B|KiB|MiB|GiB)/s$' ||
    fail "final line on a terminal: '$final'"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "segdl messages and options: ok"
