# The i686 lane of scripts/test: the release build (build/win32) under the emulated 32-bit
# Windows of scripts/lib/i686.sh. Sourced by scripts/test after its run_ctest; needs root.
#
# The lane runs on an X display of its own, a new Xvfb that ends with the lane. In the runs on
# a new machine where the lane shared the display that the native and x86_64 suites had used
# for half an hour before it, Setup.exe's window never came: the program and the Wine desktop
# that serves it sat blocked without spending processor time. Every run on a display of its
# own started those windows in 1-4 s. The window tests log Wine's own errors and, when a window
# does not come, what ran and what the display held.
#
# Every CTest suite of build/win32 runs, as in the x86_64 lane, except those named in
# I686_SKIPPED with their reasons.
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/i686.sh"

# Tests of the x86_64 lane that this lane leaves out (a CTest regular expression), and why:
# segdl_crash and segdl_messages check that a resumed or restarted run fetched exactly the
# missing bytes by the bytes nginx logged as sent. When a finished part takes over half of
# another's range, that part's connection closes early, and what nginx had already written
# into the socket buffers is counted though never read: a client as slow as the emulated one
# leaves up to a megabyte there (seen: 1,000,576 and 750,000 bytes over). The same scripts'
# other checks run in the x86_64 lane.
I686_SKIPPED='^(segdl_crash|segdl_messages)$'

# Cases inside the suites that this lane leaves out (a gtest filter), and why: HandOverTest
# needs answers many times slower than the fast ones yet well above the 2 MB/s below which the
# client may cut an answer. The emulated client reads some 5 MB/s in all (32 MiB in 6-7 s), so
# the slow answers either reach the fast one's speed (no hand-over) or drop below the cut (a
# cut answer): in runs on a loaded machine a third to a half of them failed either way. The
# same cases run in the x86_64 lane, on the same Windows code.
I686_SKIPPED_CASES='-HandOverTest.*'

# A failed step counts as one failed check, with the step's own one-line reason.
i686_lane_step() { # step
  local log=build/wine-i686-setup.log rc
  mkdir -p build
  "$1" 2> >(tee "$log" >&2)
  rc=$?
  wait $! 2>/dev/null
  [ $rc -eq 0 ] && return 0
  local reason
  reason=$(tail -n 1 "$log")
  failed=$((failed + 1))
  failures+=("wine-i686: ${reason#i686: } (the release build's suites did not run)")
  return 1
}

run_i686_lane() {
  local t0=$SECONDS
  # The lane's own prefix and display; the x86_64 lane's settings are back once the lane is
  # done.
  local WINEPREFIX WINEDEBUG WINEDLLOVERRIDES DISPLAY
  start_private_display || {
    failed=$((failed + 1)); failures+=("wine-i686: no X display of its own (the release build's suites did not run)")
    return
  }
  i686_lane_step ensure_i686 || return
  i686_lane_step ensure_i686_prefix || return
  echo "== wine-i686: emulated 32-bit Windows ready after $((SECONDS - t0)) s"
  GTEST_FILTER=$I686_SKIPPED_CASES run_ctest wine-i686 build/win32 -E "$I686_SKIPPED"
  stop_private_display
  echo "== wine-i686: $((SECONDS - t0)) s in all"
}
