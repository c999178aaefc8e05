#!/usr/bin/env bash
# setup --quiet as an administrator runs it over ssh: no display at all. Every row is walked
# with no window, a row's switches reach its installer, and the exit code (the low 8 bits of
# the Windows Installer's numbers) says how it went.
#   quiet.sh BIN_DIR WORK_DIR
set -uo pipefail
bin=$1 work=$2/quiet
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
rm -rf "$work" && mkdir -p "$work"/{done,failed,empty} || fail "cannot make $work"

installer() { # file, exit code
  cp "$bin/setup_helper" "$1" && printf 'args args.txt\nexit %s\n' "$2" >"$1.script"
}
run_quiet() { # folder, args...
  local folder=$1
  shift
  (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$bin/setup" "$@" >/dev/null 2>&1)
  echo $?
}
expect() { # what, expected, got
  [ "$3" = "$2" ] || fail "$1: exit code $3, not $2"
  echo "$1: exit code $3"
}

installer "$work/done/with switches" 0
printf '[Linux]\n开关="with switches" --mode unattended "--prefix=/opt/a b"\n' >"$work/done/Setup.ini"
expect "--quiet, every row done" 0 "$(run_quiet "$work/done" --quiet --norestart --log quiet.log)"
[ "$(cat "$work/done/args.txt")" = "[--mode][unattended][--prefix=/opt/a b]" ] ||
  fail "the switches that reached the installer: $(cat "$work/done/args.txt")"
grep -q 'installer: ".*/with switches" --mode unattended "--prefix=/opt/a b"$' "$work/done/quiet.log" ||
  fail "the log does not show the whole command line"

installer "$work/failed/ok" 0
installer "$work/failed/bad" 3
printf '[Linux]\n好=ok\n坏=bad\n' >"$work/failed/Setup.ini"
expect "--quiet, a row failed (1603)" 67 "$(run_quiet "$work/failed" --quiet)"
[ "$(wc -l <"$work/failed/args.txt")" = 2 ] || fail "the walk did not go on after a failure"

expect "--quiet without a Setup.ini" 2 "$(run_quiet "$work/empty" --quiet)"
expect "--quiet with an unknown switch" 87 "$(run_quiet "$work/empty" --quiet --silent)"
