#!/usr/bin/env bash
# Compares segdl with aria2c, axel and curl against nginx on loopback:
#   (a) a 1 GiB file unthrottled, with 5 and 10 parts;
#   (b) a 100 MiB file with nginx limiting every connection to 4 MB/s;
#   (c) a 100 MiB file with 10 parts, nginx giving every other connection 1 MB/s and the
#       rest 8 MB/s (finished parts must help the slow ones).
# Each case runs RUNS times (default 3); the medians of wall seconds, CPU seconds and peak
# RSS (from /usr/bin/time -v) go to bench/results.md, with ratios against each peer.
# Not part of the tests: it takes minutes and needs several GiB in /tmp.
# Usage: bench/run.sh [CASE...]   (cases a, b, c; all by default). Only a run of all three
# rewrites bench/results.md; a run without (a) or (b) replaces just the section of (c), and
# figures of (a) or (b) alone are only printed.
set -euo pipefail
cd "$(dirname "$0")/.."
CASES=${*:-a b c}
wants() { [[ " $CASES " == *" $1 "* ]]; }
for c in $CASES; do
  case $c in a | b | c) ;; *) echo "unknown case: $c (cases: a b c)" >&2; exit 2 ;; esac
done
source bench/lib.sh
bench_prepare setup-bench
source tests/nginx.sh
trap 'stop_nginx; rm -rf "$work"' EXIT
! wants a || head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
head -c $((100 * 1024 * 1024)) /dev/urandom >"$work/www/mid.bin"
start_nginx "$work/www"
base="http://127.0.0.1:$NGINX_PORT"

peers() { # case-prefix, file, parts, url
  local p=$1 file=$2 n=$3 url=$4
  run_case "$p segdl -n $n" "$file" "$segdl" -q -n "$n" -d "$work/out" "$url"
  run_case "$p aria2c -x$n -s$n" "$file" aria2c -q -x "$n" -s "$n" -k 1M --allow-overwrite=true \
    --file-allocation=falloc -d "$work/out" -o "$file" "$url"
  run_case "$p axel -n $n" "$file" axel -q -n "$n" -o "$work/out/$file" "$url"
}

if wants a; then
  echo "== (a) 1 GiB unthrottled, loopback"
  run_case "a curl" big.bin curl -s -o "$work/out/big.bin" "$base/big.bin"
  peers a big.bin 5 "$base/big.bin"
  peers a big.bin 10 "$base/big.bin"
fi
rate=4000000
if wants b; then
  echo "== (b) 100 MiB, every connection limited to 4 MB/s"
  for n in 5 10; do peers b mid.bin "$n" "$base/mid.bin?rate=$rate"; done
fi
if wants c; then
  echo "== (c) 100 MiB, 10 parts, every other connection 1 MB/s, the rest 8 MB/s"
  peers c mid.bin 10 "$base/mid.bin?uneven=1"
fi


# The section of case (c), between markers so that a run of (c) alone can replace it.
case_c_report() {
  local s="c segdl -n 10" ideal
  ideal=$(awk -v s=$((100 * 1024 * 1024)) 'BEGIN { printf "%.2f", s / (5 * 1000000 + 5 * 8000000) }')
  echo "<!-- case c -->"
  echo "## (c) Uneven connections: finished parts help the slow ones"
  echo
  echo "100 MiB, 10 parts, nginx giving every other connection 1 MB/s and the rest 8 MB/s;"
  echo "median of $RUNS runs each; $(date -u +%Y-%m-%d). Without parts that help each other"
  echo "the slow connections' tenths alone take about 10.5 s."
  echo
  echo "| case | wall s | CPU s | peak RSS KiB |"
  echo "|---|---:|---:|---:|"
  for k in "${!WALL[@]}"; do
    if [[ $k == c\ * ]]; then echo "| $k | ${WALL[$k]} | ${CPU[$k]} | ${RSS[$k]} |"; fi
  done | sort
  echo
  echo "- ideal $ideal s (size / 45 MB/s), segdl ${WALL[$s]} s ($(ratio "${WALL[$s]}" "$ideal")× ideal;" \
    "target within 1.30×); against aria2c $(ratio "${WALL[$s]}" "${WALL[c aria2c -x10 -s10]}")," \
    "against axel $(ratio "${WALL[$s]}" "${WALL[c axel -n 10]}")"
  echo "<!-- end case c -->"
}

if ! wants a || ! wants b; then
  # Only some cases ran: the other figures in bench/results.md stay.
  if wants c; then
    case_c_report >"$work/c.md"
    replace_results_section "case c" "$work/c.md"
  fi
  [ -z "${WALL[*]}" ] || echo "updated: bench/results.md"
  exit 0
fi
{
  echo "# Benchmark results"
  echo
  echo "Machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB; nginx on loopback;"
  echo "median of $RUNS runs each; $(date -u +%Y-%m-%d)."
  echo
  echo "| case | wall s | CPU s | peak RSS KiB |"
  echo "|---|---:|---:|---:|"
  for k in "${!WALL[@]}"; do
    if [[ $k != c\ * ]]; then echo "| $k | ${WALL[$k]} | ${CPU[$k]} | ${RSS[$k]} |"; fi
  done | sort
  echo
  echo "## Ratios of segdl against its peers (below 1: segdl is better)"
  echo
  echo "| case | wall vs aria2c | wall vs axel | wall vs curl | CPU vs aria2c | RSS vs aria2c |"
  echo "|---|---:|---:|---:|---:|---:|"
  for p in a b; do for n in 5 10; do
    s="$p segdl -n $n"
    echo "| $s | $(ratio "${WALL[$s]}" "${WALL[$p aria2c -x$n -s$n]}") | $(ratio "${WALL[$s]}" "${WALL[$p axel -n $n]}") | $( [ $p = a ] && ratio "${WALL[$s]}" "${WALL[a curl]}" || echo -) | $(ratio "${CPU[$s]}" "${CPU[$p aria2c -x$n -s$n]}") | $(ratio "${RSS[$s]}" "${RSS[$p aria2c -x$n -s$n]}") |"
  done; done
  echo
  size=$((100 * 1024 * 1024))
  for n in 5 10; do
    ideal=$(awk -v s=$size -v n=$n -v r=$rate 'BEGIN { printf "%.2f", s / (n * r) }')
    echo "- (b) $n parts: ideal $ideal s, segdl ${WALL[b segdl -n $n]} s ($(ratio "${WALL[b segdl -n $n]}" "$ideal")× ideal)"
  done
  if wants c; then echo; case_c_report; fi
  if [ -f bench/notes.md ]; then echo; cat bench/notes.md; fi
  # Figures measured by bench/size.sh and bench/startup.sh, kept across runs of this script.
  if [ -f bench/size-startup.md ]; then echo; cat bench/size-startup.md; fi
  # Figures measured by bench/expiring.sh, kept across runs of this script.
  if [ -f bench/expiring.md ]; then echo; cat bench/expiring.md; fi
} >bench/results.md
echo "written: bench/results.md"
