# Gives the caller an X display: the one it has, or a private Xvfb that ends with the caller.
# Usage: source scripts/lib/display.sh; ensure_display
#        start_private_display     a new Xvfb of its own, whatever DISPLAY there is
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"

ensure_display() {
  local xdpyinfo
  xdpyinfo=$(find_tool xdpyinfo) || return 1
  if [ -n "${DISPLAY:-}" ] && "$xdpyinfo" >/dev/null 2>&1; then
    return 0
  fi
  start_private_display
}

# Starts an Xvfb and exports its DISPLAY; every Xvfb started so ends with the caller, or
# earlier with stop_private_display.
SETUP_XVFB_PIDS=()
start_private_display() {
  local xvfb
  xvfb=$(find_tool Xvfb) || return 1
  # Xvfb picks a free display number itself and writes it to -displayfd once it serves. A
  # number chosen here from the lock files could be taken by another caller starting at the
  # same moment: its Xvfb would fail, and both callers would share one screen, where their
  # windows cover each other and take each other's focus.
  local numfile n i pid
  numfile=$(mktemp)
  "$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 1 100); do
    n=$(tr -dc 0-9 <"$numfile")
    [ -n "$n" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    kill "$pid" 2>/dev/null
    echo "Xvfb did not start" >&2
    return 1
  fi
  SETUP_XVFB_PIDS+=("$pid")
  export DISPLAY=":$n"
  trap 'kill "${SETUP_XVFB_PIDS[@]}" 2>/dev/null' EXIT
  return 0
}

# Ends the Xvfb that start_private_display started last.
stop_private_display() {
  local last=$((${#SETUP_XVFB_PIDS[@]} - 1))
  [ "$last" -ge 0 ] || return 0
  kill "${SETUP_XVFB_PIDS[$last]}" 2>/dev/null
  wait "${SETUP_XVFB_PIDS[$last]}" 2>/dev/null
  unset "SETUP_XVFB_PIDS[$last]"
}
