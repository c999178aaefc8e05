# Starts tests' test_server in the background: start_test_server MODE LOG COMMAND...
# Sets TEST_SERVER_PORT and TEST_SERVER_PID; stop_test_servers ends every one started.
TEST_SERVER_PIDS=()

start_test_server() {
  local mode=$1 log=$2
  shift 2
  local out
  out=$(mktemp "${log}.port.XXXXXX")
  "$@" "$mode" "$log" >"$out" &
  TEST_SERVER_PID=$!
  TEST_SERVER_PIDS+=("$TEST_SERVER_PID")
  for _ in $(seq 1 300); do
    TEST_SERVER_PORT=$(head -n 1 "$out" | tr -d '\r')
    [ -n "$TEST_SERVER_PORT" ] && return 0
    kill -0 "$TEST_SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "test_server $mode did not start" >&2
  return 1
}

stop_test_servers() {
  local pid
  for pid in "${TEST_SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${TEST_SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  TEST_SERVER_PIDS=()
}

# Splits "SERVER-COMMAND... -- SEGDL-COMMAND..." into the arrays server and segdl.
split_commands() {
  server=()
  segdl=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do server+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  segdl=("$@")
}
