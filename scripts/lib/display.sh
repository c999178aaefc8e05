# Gives the caller an X display: the one it has, or a private Xvfb that ends with the caller.
# Usage: source scripts/lib/display.sh; ensure_display
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    SETUP_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
      xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    trap 'kill "$SETUP_XVFB_PID" 2>/dev/null' EXIT
    return 0
  done
  echo "no free X display number" >&2
  return 1
}
