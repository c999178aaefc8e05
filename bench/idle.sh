#!/usr/bin/env bash
# An idle program must sleep in its message loop: runs the installer window for a few
# seconds without touching it and reports the CPU time it used (well under 1 % expected).
#   bench/idle.sh [seconds]          the Linux program
#   bench/idle.sh [seconds] --wine   the Windows program under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
mode=${2:-linux}
source scripts/lib/display.sh
source scripts/lib/wine.sh
scripts/deps
ensure_display
work=$(mktemp -d /tmp/setup-idle.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '[Config]\nTitle=idle\n[Linux]\nA=a.sh\n[Windows 7]\nA=a.exe\n' >"$work/Setup.ini"
if [ "$mode" = --wine ]; then
  ensure_wine_prefix || exit 1
  (cd "$work" && exec "$WINE64" "$OLDPWD/build/win64/bin/Setup.exe") &
else
  (cd "$work" && exec "$OLDPWD/build/linux/bin/setup") &
fi
pid=$!
sleep 2 # start-up is not idle time
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "idle %s s: %.3f s of CPU (%.2f %%)\n", s, t / hz, 100 * t / hz / s }'
