# What the download benchmarks share: the Linux build and a scratch folder, timed runs of a
# command that downloads FILE from $work/www into $work/out, checked byte for byte, and the
# medians of RUNS runs.
#   cd to the top of the tree; source bench/lib.sh; bench_prepare NAME; trap ... EXIT

# Installs what is missing, builds the Linux programs, and makes the scratch folder:
# sets RUNS (default 3), segdl and work (/tmp/NAME.XXXXXX, with www/ and out/ in it).
bench_prepare() { # name
  RUNS=${RUNS:-3}
  scripts/deps
  scripts/build linux
  segdl=$PWD/build/linux/bin/segdl
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  mkdir -p "$work/www" "$work/out"
}

# One timed run: prints "wall cpu rss_kib", and checks the bytes.
measure() { # file, command...
  local file=$1; shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  sync
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
    echo "failed: $*" >&2; cat "$work/err.txt" >&2; return 1; }
  cmp -s "$work/out/$file" "$work/www/$file" || { echo "wrong bytes: $*" >&2; return 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = (n == 3) ? t[1]*3600 + t[2]*60 + t[3] : t[1]*60 + t[2] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
    END { printf "%.3f %.3f %d\n", w, u + s, r }' "$work/time.txt"
}

# A loopback port that nothing listens on now (picked at random, so that runs side by side
# rarely pick the same one).
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { echo "$port"; return; }
  done
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# RUN_HOOK, when set, names a command called as "HOOK begin LABEL" before each run and
# "HOOK end LABEL LINE" after it, LINE being measure's (bench/capped.sh reads the server's
# log of each run).
declare -A WALL CPU RSS
run_case() { # label, file, command...
  local label=$1 file=$2; shift 2
  local i walls=() cpus=() rsss=() line
  for i in $(seq 1 "$RUNS"); do
    [ -z "${RUN_HOOK:-}" ] || "$RUN_HOOK" begin "$label"
    line=$(measure "$file" "$@")
    [ -z "${RUN_HOOK:-}" ] || "$RUN_HOOK" end "$label" "$line"
    walls+=("$(cut -d' ' -f1 <<<"$line")"); cpus+=("$(cut -d' ' -f2 <<<"$line")"); rsss+=("$(cut -d' ' -f3 <<<"$line")")
  done
  WALL[$label]=$(printf '%s\n' "${walls[@]}" | median)
  CPU[$label]=$(printf '%s\n' "${cpus[@]}" | median)
  RSS[$label]=$(printf '%s\n' "${rsss[@]}" | median)
  printf '%-22s wall %7.2f s  cpu %6.2f s  rss %7d KiB\n' "$label" "${WALL[$label]}" "${CPU[$label]}" "${RSS[$label]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0) ? "%.2f" : "-", a / b }'; }

# Puts FILE (which begins with "<!-- NAME -->" and ends with "<!-- end NAME -->") in place of
# that section of bench/results.md, or after its end when it has none yet.
replace_results_section() { # name, file
  if grep -q "^<!-- $1 -->" bench/results.md; then
    awk -v f="$2" -v begin="<!-- $1 -->" -v end="<!-- end $1 -->" '
      $0 == begin { while ((getline l < f) > 0) print l; skip = 1; next }
      $0 == end { skip = 0; next }
      !skip' bench/results.md >"$work/results.md"
    cp "$work/results.md" bench/results.md
  else
    { echo; cat "$2"; } >>bench/results.md
  fi
}
