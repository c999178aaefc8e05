#!/usr/bin/env bash
# Runs a Windows program under Wine in a copy of the current prefix whose screen has DPI
# pixels per inch (the prefix itself stays at 96).
# Usage: high-dpi.sh DPI WINE PROGRAM [ARGS...]
set -euo pipefail
dpi=$1 wine=$2
shift 2
base=${WINEPREFIX:?the Windows tests run in a private prefix}
copy="$base-dpi$dpi"
source "$(dirname "$0")/../../../scripts/lib/tools.sh"
wineserver=$(find_tool wineserver)
if [ ! -f "$copy/.setup-dpi" ]; then
  WINEPREFIX=$base "$wineserver" -w # the registry on disk is complete
  rm -rf "$copy"
  # Hard links keep the copy small; the registry files, which differ, are real copies.
  cp -al "$base" "$copy"
  for reg in system.reg user.reg userdef.reg; do
    rm -f "$copy/$reg"
    cp -p "$base/$reg" "$copy/$reg"
  done
  WINEPREFIX=$copy "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f >/dev/null 2>&1
  WINEPREFIX=$copy "$wineserver" -w
  touch "$copy/.setup-dpi"
fi
WINEPREFIX=$copy exec "$wine" "$@"
