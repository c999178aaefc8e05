#!/usr/bin/env bash
# The walk over three remote components with and without downloading ahead: each is a
# 30 MiB file that nginx on loopback serves at 6 MiB/s in all (the installer asks for five
# ranges, each held to a fifth of that), and each installer takes 4 s. Without downloading
# ahead the walk takes about 3 x (5 s + 4 s); with it the next file arrives while the
# installer before it runs. The time runs from the press of "安装" until the program has
# ended; every installer must have run, as the log that the program writes shows.
#   bench/walk.sh [runs]          the Linux program; the medians go into bench/results.md
#   bench/walk.sh [runs] --wine   the Windows x86_64 program under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
mode=${2:-linux}
source scripts/lib/display.sh
source scripts/lib/wine.sh
source tests/nginx.sh
scripts/deps
ensure_display
root=$PWD
work=$(mktemp -d /tmp/setup-walk-bench.XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; stop_nginx; rm -rf "$work"' EXIT

size=$((30 * 1024 * 1024))
rate=$((6 * 1024 * 1024 / 5))
title=walk-bench-$$
if [ "$mode" = --wine ]; then
  ensure_wine_prefix || exit 1
  ext=.exe section="Windows 7"
  program=("$WINE64" "$root/build/win64/bin/Setup.exe" /log)
  drive=Z: # the Linux root, as Wine names it
else
  ext=.sh section=Linux drive=
  program=("$root/build/linux/bin/setup" --log)
fi

# An installer that takes 4 s, padded to the size: a script stops at its "exit", a Windows
# program ignores data past its image.
make_component() { # name
  local file=$work/www/$1$ext
  if [ "$mode" = --wine ]; then
    cp "$root/build/win64/bin/setup_helper.exe" "$file"
    printf 'sleep 4000\n' >"$work/$1$ext.script"
  else
    printf '#!/bin/sh\nsleep 4\nexit 0\n' >"$file"
  fi
  head -c $((size - $(stat -c %s "$file"))) /dev/zero >>"$file"
}

mkdir -p "$work/www"
start_nginx "$work/www"
{
  printf '[Config]\nTitle=%s\n[%s]\n' "$title" "$section"
  for n in 1 2 3; do
    make_component "c$n"
    printf '组件%s=http://127.0.0.1:%s/c%s%s?rate=%s\n' $n "$NGINX_PORT" $n "$ext" $rate
  done
} >"$work/Setup.ini"

find_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$title" ] && echo "$w" && return 0
  done
  return 1
}

# One walk in a fresh folder; prints its seconds.
one_walk() { # ahead: 1 or 0
  local run=$work/run window="" t0 t1
  rm -rf "$run"; mkdir -p "$run"
  cp "$work/Setup.ini" "$run/"
  cp "$work"/*.script "$run/" 2>/dev/null || true
  (cd "$run" && SETUP_DOWNLOAD_AHEAD=$1 exec "${program[@]}" "$drive$run/setup.log") >"$work/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do
    window=$(find_window) && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "the window did not appear" >&2; return 1; }
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local border=$(((WIDTH - 440) / 2))
  t0=$(date +%s%N)
  xdotool mousemove --sync $((X + WIDTH - border - 58)) $((Y + HEIGHT - border - 40)) click 1
  wait "$pid" || true
  t1=$(date +%s%N)
  pid=""
  local ran
  ran=$(grep -c ': exit code 0 after ' "$run/setup.log" || true)
  [ "$ran" = 3 ] || { echo "only $ran of 3 installers ran (log: $(cat "$run/setup.log"))" >&2; return 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", (b - a) / 1e9 }'
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -A WALK
for ahead in 0 1; do
  times=()
  for _ in $(seq 1 "$runs"); do
    t=$(one_walk $ahead)
    echo "ahead=$ahead: $t s"
    times+=("$t")
  done
  WALK[$ahead]=$(printf '%s\n' "${times[@]}" | median)
done
ratio=$(awk -v a="${WALK[1]}" -v b="${WALK[0]}" 'BEGIN { printf "%.2f", a / b }')
echo "sequential ${WALK[0]} s, ahead ${WALK[1]} s, ratio $ratio (goal: at most 0.75)"

[ "$mode" = --wine ] && label="Windows x86_64 under Wine" || label="Linux"
section_title="## The walk: downloading ahead of the installers ($label, bench/walk.sh)"
{
  echo "$section_title"
  echo
  echo "Three remote components of 30 MiB, served by nginx on loopback at 6 MiB/s (five ranges"
  echo "of 1.2 MiB/s each), each installer taking 4 s; from the press of \"安装\" until the program"
  echo "has ended, median of $runs run(s); $(date -u +%Y-%m-%d), load average $(cut -d' ' -f1 /proc/loadavg)."
  echo
  echo "| walk | seconds |"
  echo "|---|---:|"
  echo "| each download when the walk reaches its row (SETUP_DOWNLOAD_AHEAD=0) | ${WALK[0]} |"
  echo "| the next download while an installer runs | ${WALK[1]} |"
  echo "| ratio (goal: at most 0.75) | $ratio |"
  echo
} >"$work/section.md"
# The section replaces one of the same title.
awk -v title="$section_title" '
  $0 == title { skip = 1; next }
  skip && /^## / { skip = 0 }
  !skip' bench/results.md >"$work/results.md"
# One blank line between the sections, however the file ended.
{ sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/results.md"; echo; cat "$work/section.md"; } >bench/results.md
echo "recorded in bench/results.md"
