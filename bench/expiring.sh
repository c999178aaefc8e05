#!/usr/bin/env bash
# Servers that expire their links or withdraw the file, segdl against aria2c:
#   (s) 20 MiB behind a 302 to a signed link valid 1.5 s, about 1 MB/s per connection; the
#       first range that does not start at byte 0 is cut after 1 MiB, so that its next
#       request comes after its link has expired;
#   (w) 20 MiB at about 1 MB/s per connection, every GET cut after 1 MiB, and every GET after
#       the tenth refused with 403: how long each program takes to give up, and its exit code.
# The servers are the test server's "signed" and "refuse" modes (tests/tools/TestServerMain.cpp),
# one fresh server per run. Medians of RUNS runs (default 3) go to bench/expiring.md, which
# bench/results.md carries between its markers.
# Usage: bench/expiring.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_prepare setup-bench-expiring
test_server=$PWD/build/linux/bin/test_server
source tests/tools/server.sh
trap 'stop_test_servers; rm -rf "$work"' EXIT
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"

# One timed run against a fresh server of MODE: "wall exit exact", exact 1 when the file
# came whole and right.
timed_run() { # mode, command...
  local mode=$1 status=0 began ended exact=0
  shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  start_test_server "$mode" "$work/$mode.log" "$test_server"
  local url="http://127.0.0.1:$TEST_SERVER_PORT/big.bin"
  began=$(date +%s.%N)
  "$@" "$url" >/dev/null 2>"$work/err.txt" || status=$?
  ended=$(date +%s.%N)
  stop_test_servers
  ! cmp -s "$work/out/big.bin" "$work/www/big.bin" || exact=1
  awk -v a="$began" -v b="$ended" -v s="$status" -v e="$exact" 'BEGIN { printf "%.3f %d %d\n", b - a, s, e }'
}

# The median time of RUNS runs, the exit codes seen, and how many runs gave the exact file.
declare -A TIME EXIT EXACT
series() { # label, mode, command...
  local label=$1 mode=$2 i line times=() codes=() exact=0
  shift 2
  for i in $(seq 1 "$RUNS"); do
    read -r wall code ok <<<"$(timed_run "$mode" "$@")"
    times+=("$wall")
    codes+=("$code")
    exact=$((exact + ok))
  done
  TIME[$label]=$(printf '%s\n' "${times[@]}" | median)
  EXIT[$label]=$(printf '%s\n' "${codes[@]}" | sort -n | uniq | paste -sd, -)
  EXACT[$label]="$exact/$RUNS"
  printf '%-28s wall %7.2f s  exit %s  exact %s\n' "$label" "${TIME[$label]}" "${EXIT[$label]}" "${EXACT[$label]}"
  cp "$work/err.txt" "$work/last-$mode-${label#* }.txt"
}

load=$(cut -d' ' -f1 /proc/loadavg)
segdl_cmd=("$segdl" -q -n 10 -d "$work/out")
aria_cmd=(aria2c -q -x 10 -s 10 -k 1M --allow-overwrite=true --file-allocation=falloc -d "$work/out" -o big.bin)
echo "== (s) 20 MiB behind a signed link valid 1.5 s, one range cut after 1 MiB"
series "s segdl -n 10" signed "${segdl_cmd[@]}"
series "s aria2c -x10 -s10" signed "${aria_cmd[@]}"
echo "== (w) 20 MiB withdrawn (403) after ten GETs"
series "w segdl -n 10" refuse "${segdl_cmd[@]}"
series "w aria2c -x10 -s10" refuse "${aria_cmd[@]}"
segdl_says=$(grep -m1 "403" "$work/last-refuse-segdl -n 10.txt" || true)

{
  echo "<!-- expiring links -->"
  echo "## Expiring links and a file withdrawn during the run"
  echo
  echo "Test server on loopback (bench/expiring.sh), about 1 MB/s per connection, 20 MiB;"
  echo "median of $RUNS runs each; $(date -u +%Y-%m-%d); load average $load on $(nproc) cores at the start."
  echo
  echo "| case | wall s (median) | exit codes | exact file |"
  echo "|---|---:|---:|---:|"
  for k in "s segdl -n 10" "s aria2c -x10 -s10" "w segdl -n 10" "w aria2c -x10 -s10"; do
    echo "| $k | ${TIME[$k]} | ${EXIT[$k]} | ${EXACT[$k]} |"
  done
  echo
  echo "- (s) a 302 to a link valid 1.5 s, the first range not from byte 0 cut after 1 MiB:"
  echo "  segdl $(ratio "${TIME[s segdl -n 10]}" "${TIME[s aria2c -x10 -s10]}")× aria2c's median time (target within 1.5×, exact)."
  echo "- (w) every GET after the tenth answered 403: segdl ends after ${TIME[w segdl -n 10]} s"
  echo "  (target within a minute) with exit ${EXIT[w segdl -n 10]} and \`${segdl_says#segdl: }\`."
  echo "<!-- end expiring links -->"
} >bench/expiring.md
replace_results_section "expiring links" bench/expiring.md
echo "updated: bench/expiring.md, bench/results.md"
