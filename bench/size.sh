#!/usr/bin/env bash
# What takes the room in the Windows programs: sizes of both Setup.exe builds and, from the
# linker's map of the 32-bit one, the bytes of each library and of the largest members.
#   bench/size.sh [members to list]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps
scripts/build win32 win64 >/dev/null
for t in win32 win64; do
  echo "build/$t/bin/Setup.exe: $(stat -c %s "build/$t/bin/Setup.exe") bytes"
done
echo
python3 bench/size-map.py build/win32/Setup.map "${1:-20}"
