#!/usr/bin/env bash
# The whole Windows program, started as a user starts it, in a folder with its Setup.ini,
# with the button pressed on the screen (needs DISPLAY and xdotool).
#   end-to-end.sh rows WINE BIN_DIR WORK_DIR      a local row, a remote row over http, one
#       over https with a pinned hash, and a row whose download fails: the three installers
#       run, the failed row keeps the window open
#   end-to-end.sh systems WINE BIN_DIR WORK_DIR   the section the window takes under Wine's
#       version settings for Windows XP, Vista, 7, 8.1 and 10
#   end-to-end.sh unattended WINE BIN_DIR WORK_DIR   /quiet and /passive walk every row with
#       no box and no key press, a row's switches reach its installer, and Setup.exe's exit
#       code is 0, 3010, 1603, 2 or 87 as the run went; closing the window during a download
#       (the question answered yes) gives 1602
# WINE runs a Windows program (the build's emulator); BIN_DIR holds Setup.exe,
# setup_helper.exe and trust_test_ca.exe. Pictures of the window are left in WORK_DIR.
set -uo pipefail
mode=$1 wine=$2 bin=$3 work=$4
source "$(dirname "$0")/../../nginx.sh"
title="端到端测试"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The window whose name is the title (name searches can miss Chinese text).
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$title" ] && echo "$w" && return 0
  done
  return 1
}

# Starts Setup.exe in FOLDER and presses "安装" once its window is there. Sets SETUP_PID.
start_and_press() { # folder, log
  (cd "$1" && exec "$wine" "$bin/Setup.exe") >"$2" 2>&1 &
  SETUP_PID=$!
  press_install "$2"
}

# Presses "安装" once the window is there. Sets WINDOW.
press_install() { # log
  local window="" x
  for x in $(seq 1 300); do
    window=$(find_window) && break
    kill -0 $SETUP_PID 2>/dev/null || fail "Setup.exe ended before its window appeared (see $1)"
    sleep 0.2
  done
  [ -n "$window" ] || fail "the window did not appear within 60 s (see $1)"
  sleep 1 # let it paint
  # The button's centre lies 58 and 40 pixels in from the client area's right and bottom
  # edges; Wine, without a window manager, draws a frame of its own around the client area.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local border=$(((WIDTH - 440) / 2))
  xdotool mousemove --sync $((X + WIDTH - border - 58)) $((Y + HEIGHT - border - 40)) click 1
  WINDOW=$window
}

# Waits up to SECONDS for the program to end by itself.
ended_within() { # seconds
  local i
  for i in $(seq 1 $(($1 * 10))); do
    kill -0 $SETUP_PID 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

stop_setup() {
  [ -n "${SETUP_PID:-}" ] || return 0
  kill -KILL "$SETUP_PID" 2>/dev/null
  wait "$SETUP_PID" 2>/dev/null
  SETUP_PID=""
}

# An installer that appends TEXT to installed.txt in the folder it is started in.
write_installer() { # file, text
  cp "$bin/setup_helper.exe" "$1"
  printf 'log installed.txt %s\n' "$2" >"$1.script"
}

rows() {
  local demo=$work/rows
  rm -rf "$demo" && mkdir -p "$demo/www" || fail "cannot make $demo"
  bash "$(dirname "$0")/../../tls/make-certs.sh" "$work/tls" >/dev/null || fail "no test certificates"
  start_nginx_tls "$demo/www" "$work/tls" "$work/nginx" || fail "nginx did not start"
  trap 'stop_setup; stop_nginx' EXIT
  # The program trusts servers through the system's store alone.
  "$wine" "$bin/trust_test_ca.exe" "Z:$work/tls/ca.pem" >/dev/null 2>&1 ||
    fail "the test CA could not be added to the prefix's root store"

  write_installer "$demo/local-setup.exe" "local"
  # The downloaded copies find their scripts beside them, in the folder they are saved to.
  write_installer "$demo/www/http-setup.exe" "http"
  mv "$demo/www/http-setup.exe.script" "$demo/"
  write_installer "$demo/www/https-setup.exe" "https"
  printf 'log installed.txt https\n' >"$demo/https-setup.exe.script"
  # The https copy differs from the http one by its padding, so its hash is its own.
  printf 'https' >>"$demo/www/https-setup.exe"
  rm "$demo/www/https-setup.exe.script"
  local pin
  pin=$(sha256sum "$demo/www/https-setup.exe" | cut -c1-64)
  local rows_ini
  rows_ini="本地组件=local-setup.exe
远程组件=http://127.0.0.1:$NGINX_PORT/http-setup.exe
加密组件=https://127.0.0.1:$NGINX_TLS_PORT/https-setup.exe#sha256=$pin
缺失组件=http://127.0.0.1:$NGINX_PORT/missing-setup.exe"
  {
    printf '[Config]\nTitle=%s\n' "$title"
    for s in "Windows XP" "Windows Vista" "Windows 7" "Windows Server 2008 R2" "Windows"; do
      printf '\n[%s]\n%s\n' "$s" "$rows_ini"
    done
  } >"$demo/Setup.ini"

  start_and_press "$demo" "$work/rows.log"
  local i
  for i in $(seq 1 600); do
    [ "$(wc -l <"$demo/installed.txt" 2>/dev/null)" = 3 ] &&
      grep -q '^/missing-setup.exe 404 ' "$NGINX_LOG" && break
    kill -0 $SETUP_PID 2>/dev/null || break
    sleep 0.2
  done
  sleep 2 # a window that closes after the last row has done so by now
  import -window "$WINDOW" "$work/rows.png" 2>/dev/null
  kill -0 $SETUP_PID 2>/dev/null || fail "the window closed although a row failed"
  stop_setup

  [ "$(cat "$demo/installed.txt" 2>/dev/null | tr '\n' ' ')" = "local http https " ] ||
    fail "installed.txt: '$(cat "$demo/installed.txt" 2>/dev/null | tr '\n' ' ')', not 'local http https '"
  cmp -s "$demo/www/http-setup.exe" "$demo/http-setup.exe" || fail "the http download differs from the served file"
  cmp -s "$demo/www/https-setup.exe" "$demo/https-setup.exe" || fail "the https download differs from the served file"
  grep -q '^/https-setup.exe 200 ' "$work/nginx/tls.log" 2>/dev/null ||
    grep -q '^/https-setup.exe 206 ' "$work/nginx/tls.log" 2>/dev/null || fail "no https request reached the server"
  [ ! -e "$demo/missing-setup.exe" ] || fail "the failed row left a file"
  echo "rows: local, http and https installed, the failed row kept the window open ($work/rows.png)"
}

# Wine's version setting for one program, and the section the window must take under it.
# Wine 8's own table swaps two entries: "win2008r2" is 6.1 workstation (Windows 7).
systems() {
  local demo=$work/systems key='HKCU\Software\Wine\AppDefaults\Setup.exe'
  rm -rf "$demo" && mkdir -p "$demo" || fail "cannot make $demo"
  trap 'stop_setup; "$wine" reg delete "$key" /f >/dev/null 2>&1' EXIT
  local s
  {
    printf '[Config]\nTitle=%s\n' "$title"
    for s in "Windows XP" "Windows Vista" "Windows 7" "Windows Server 2008 R2" "Windows"; do
      printf '\n[%s]\n%s=section-%s.exe\n' "$s" "$s" "${s// /-}"
      write_installer "$demo/section-${s// /-}.exe" "$s"
    done
  } >"$demo/Setup.ini"
  local setting expected failures=0
  while read -r setting expected; do
    "$wine" reg add "$key" /v Version /d "$setting" /f >/dev/null 2>&1 || fail "reg add $setting"
    rm -f "$demo/installed.txt"
    start_and_press "$demo" "$work/systems-$setting.log"
    ended_within 60 || { stop_setup; fail "$setting: the window did not close after its one row"; }
    SETUP_PID=""
    if [ "$(cat "$demo/installed.txt" 2>/dev/null)" = "$expected" ]; then
      echo "$setting: $expected"
    else
      echo "FAILED: $setting: the window took [$(cat "$demo/installed.txt" 2>/dev/null)], not [$expected]" >&2
      failures=$((failures + 1))
    fi
  done <<'TABLE'
winxp Windows XP
vista Windows Vista
win2008r2 Windows 7
win81 Windows
win10 Windows
TABLE
  [ $failures -eq 0 ]
}

# Starts Setup.exe with ARGS in FOLDER through cmd, which learns its whole exit code (the
# Wine process passes on only the low 8 bits) and writes it to exit-code.txt there. Sets
# SETUP_PID (cmd's process).
start_through_cmd() { # folder, args...
  local folder=$1
  shift
  printf '@start "" /wait Setup.exe %s\r\n@>exit-code.txt echo %%ERRORLEVEL%%\r\n' "$*" >"$folder/run.bat"
  cp "$bin/Setup.exe" "$folder/"
  rm -f "$folder/exit-code.txt"
  (cd "$folder" && exec "$wine" cmd /c run.bat) >"$folder/cmd.log" 2>&1 &
  SETUP_PID=$!
}

# The exit code that start_through_cmd wrote, once cmd has ended.
written_exit_code() { # folder
  wait "$SETUP_PID" 2>/dev/null
  SETUP_PID=""
  tr -d '\r\n ' <"$1/exit-code.txt" 2>/dev/null
}

# Runs Setup.exe with ARGS in FOLDER; prints its exit code, empty when it did not end
# within 60 s.
exit_code_of() { # folder, args...
  start_through_cmd "$@"
  ended_within 60 || stop_setup
  written_exit_code "$1"
}

# An installer that writes the arguments it got to args.txt and exits with CODE.
write_args_installer() { # file, code
  cp "$bin/setup_helper.exe" "$1"
  printf 'args args.txt\nexit %s\n' "$2" >"$1.script"
}

expect_code() { # what, expected, got
  [ "$3" = "$2" ] || fail "$1: exit code '$3', not $2"
  echo "$1: exit code $3"
}

unattended() {
  local demo=$work/unattended code
  rm -rf "$demo" && mkdir -p "$demo"/{done,restart,failed,empty,passive,close/www} ||
    fail "cannot make $demo"
  start_nginx "$demo/close/www" "$work/nginx-unattended" || fail "nginx did not start"
  trap 'stop_setup; stop_nginx' EXIT
  local head
  head=$(printf '[Config]\nTitle=%s\n' "$title")
  local s
  section_rows() { # rows: the same rows for every section the test systems take
    printf '%s\n' "$head"
    for s in "Windows XP" "Windows Vista" "Windows 7" "Windows Server 2008 R2" "Windows"; do
      printf '\n[%s]\n%s\n' "$s" "$1"
    done
  }

  # /quiet, each outcome of the table; no window may show, so none is looked for.
  write_args_installer "$demo/done/switched setup.exe" 0
  write_args_installer "$demo/done/plain.exe" 1638
  section_rows $'开关="switched setup.exe" /S /D="C:\\Program Files\\X" -x\n无开关=plain.exe' \
    >"$demo/done/Setup.ini"
  code=$(exit_code_of "$demo/done" /quiet /norestart /log quiet.log)
  expect_code "/quiet, every row done" 0 "$code"
  [ "$(tr -d '\r' <"$demo/done/args.txt")" = "$(printf '[/S][/D=C:\\Program Files\\X][-x]\n')" ] ||
    fail "the switches that reached the installer: $(cat "$demo/done/args.txt")"
  grep -q 'installer: ".*switched setup.exe" /S /D="C:\\Program Files\\X" -x$' "$demo/done/quiet.log" ||
    fail "the log does not show the whole command line (see $demo/done/quiet.log)"
  grep -q '^\[.*\] exit code 0$' "$demo/done/quiet.log" || fail "the log does not end with the exit code"
  echo "switches: [/S][/D=C:\\Program Files\\X][-x] reached the installer, and the log shows them"

  write_args_installer "$demo/restart/restart.exe" 3010
  section_rows '重启=restart.exe' >"$demo/restart/Setup.ini"
  expect_code "-QUIET, a row asked for a restart" 3010 "$(exit_code_of "$demo/restart" -QUIET)"

  write_args_installer "$demo/failed/ok.exe" 0
  write_args_installer "$demo/failed/bad.exe" 1603
  section_rows $'好=ok.exe\n坏=bad.exe\n缺=http://127.0.0.1:'"$NGINX_PORT"'/missing.exe' \
    >"$demo/failed/Setup.ini"
  expect_code "/quiet, rows failed" 1603 "$(exit_code_of "$demo/failed" /quiet)"
  [ "$(wc -l <"$demo/failed/args.txt")" = 2 ] || fail "/quiet did not walk on after a failure"

  expect_code "/quiet without a Setup.ini" 2 "$(exit_code_of "$demo/empty" /quiet)"
  expect_code "/quiet with an unknown switch" 87 "$(exit_code_of "$demo/empty" /quiet /s)"

  # /passive: the window shows and walks by itself; it closes at the end though a row failed.
  cp "$bin/setup_helper.exe" "$demo/passive/wait.exe"
  printf 'args args.txt\nawait go\n' >"$demo/passive/wait.exe.script"
  write_args_installer "$demo/passive/bad.exe" 1603
  section_rows $'等待="wait.exe" /passive-switch\n坏=bad.exe' >"$demo/passive/Setup.ini"
  start_through_cmd "$demo/passive" /Passive
  local i window=""
  for i in $(seq 1 300); do
    [ -s "$demo/passive/args.txt" ] && window=$(find_window) && break
    kill -0 $SETUP_PID 2>/dev/null || fail "/passive ended before its first installer ran"
    sleep 0.2
  done
  [ -n "$window" ] || fail "/passive: no window while its first installer ran"
  import -window "$window" "$work/passive.png" 2>/dev/null
  touch "$demo/passive/go"
  ended_within 60 || { stop_setup; fail "/passive: the window did not close after the walk"; }
  expect_code "/passive, a row failed" 1603 "$(written_exit_code "$demo/passive")"
  [ "$(wc -l <"$demo/passive/args.txt")" = 2 ] || fail "/passive did not run both rows"

  # A person closes the window during a download and answers yes: 1602.
  head -c 3000000 /dev/zero >"$demo/close/www/slow.exe"
  section_rows "慢=http://127.0.0.1:$NGINX_PORT/slow.exe?rate=50000" >"$demo/close/Setup.ini"
  start_through_cmd "$demo/close"
  press_install "$demo/close/cmd.log"
  for i in $(seq 1 300); do
    [ -e "$demo/close/slow.exe.~qmvt" ] && break
    sleep 0.2
  done
  sleep 1
  xdotool windowfocus "$WINDOW" && sleep 0.3 && xdotool key alt+F4
  local box=""
  for i in $(seq 1 50); do
    for box in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      [ "$(xdotool getwindowname "$box" 2>/dev/null)" = "提示" ] && break 2
    done
    box=""
    sleep 0.2
  done
  [ -n "$box" ] || { stop_setup; fail "closing during the download asked nothing"; }
  xdotool windowfocus "$box" && sleep 0.3 && xdotool key y
  ended_within 30 || { stop_setup; fail "the program did not end after the close was confirmed"; }
  expect_code "closed during a download" 1602 "$(written_exit_code "$demo/close")"
  [ -e "$demo/close/slow.exe.~qmvt2" ] || fail "the closed download kept no resume state"
}

case $mode in
  rows) rows ;;
  systems) systems ;;
  unattended) unattended ;;
  *) fail "unknown mode $mode" ;;
esac
