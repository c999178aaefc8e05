# Gives the caller an X display: the one it has, or a private Xvfb that ends with the caller.
# Usage: source scripts/lib/display.sh; ensure_display
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"

ensure_display() {
  local xdpyinfo xvfb
  xdpyinfo=$(find_tool xdpyinfo) || return 1
  if [ -n "${DISPLAY:-}" ] && "$xdpyinfo" >/dev/null 2>&1; then
    return 0
  fi
  xvfb=$(find_tool Xvfb) || return 1
  # Xvfb picks a free display number itself and writes it to -displayfd once it serves. A
  # number chosen here from the lock files could be taken by another caller starting at the
  # same moment: its Xvfb would fail, and both callers would share one screen, where their
  # windows cover each other and take each other's focus.
  local numfile n i
  numfile=$(mktemp)
  "$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  SETUP_XVFB_PID=$!
  for i in $(seq 1 100); do
    n=$(tr -dc 0-9 <"$numfile")
    [ -n "$n" ] && break
    kill -0 "$SETUP_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    kill "$SETUP_XVFB_PID" 2>/dev/null
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
  trap 'kill "$SETUP_XVFB_PID" 2>/dev/null' EXIT
  return 0
}
