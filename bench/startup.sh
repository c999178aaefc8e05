#!/usr/bin/env bash
# How long the installer window takes to appear: from starting the process until its window
# is mapped and viewable on the X display (drawn in the same turn of the loop; under Xvfb
# there is no compositor to delay it). Prints each run and the median in milliseconds.
#   bench/startup.sh [runs]          the Linux program
#   bench/startup.sh [runs] --wine   the Windows x86_64 program under Wine (one warm-up
#                                    run not counted; Wine keeps its server a few seconds
#                                    after the last program, so later runs find it up)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
mode=${2:-linux}
source scripts/lib/display.sh
source scripts/lib/wine.sh
scripts/deps
ensure_display
title=startup-bench-$$
work=$(mktemp -d /tmp/setup-startup.XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
printf '[Config]\nTitle=%s\n[Linux]\nA=a.sh\n[Windows 7]\nA=a.exe\n' "$title" >"$work/Setup.ini"
if [ "$mode" = --wine ]; then
  ensure_wine_prefix || exit 1
  program=("$WINE64" "$PWD/build/win64/bin/Setup.exe")
else
  program=("$PWD/build/linux/bin/setup")
fi

one_run() { # prints milliseconds to a viewable window
  local t0 t1 id=""
  t0=$(date +%s%N)
  (cd "$work" && exec "${program[@]}") &
  pid=$!
  for _ in $(seq 1 6000); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.005
  done
  t1=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  [ -n "$id" ] || { echo "no window appeared" >&2; exit 1; }
  echo $(((t1 - t0) / 1000000))
}

[ "$mode" = --wine ] && one_run >/dev/null # the first start loads Wine's DLLs from disk
times=()
for _ in $(seq 1 "$runs"); do
  times+=("$(one_run)")
  sleep 0.3
done
echo "runs (ms): ${times[*]}"
printf '%s\n' "${times[@]}" | sort -n |
  awk '{v[NR] = $1} END {print "median (ms): " v[int((NR + 1) / 2)] ", fastest: " v[1]}'
