# A private squid on a free loopback port, for tests: start_squid DIR [ACCESS-LINES]
# ACCESS-LINES are http_access rules (and the acl lines they need) put before the rule that
# lets loopback clients through. Sets SQUID_PORT; stop_squid ends it. squid drops root
# rights to its own user, so DIR is opened to every user and its parent made passable.
SQUID_PID=
start_squid() {
  local dir=$1 rules=${2:-} try
  local squid_bin
  squid_bin=$(command -v squid || echo /usr/sbin/squid)
  mkdir -p "$dir"
  chmod 777 "$dir"
  chmod a+x "$(dirname "$dir")"
  for try in $(seq 1 10); do
    SQUID_PORT=$((20000 + RANDOM % 40000))
    cat >"$dir/squid.conf" <<CONF
http_port 127.0.0.1:$SQUID_PORT
pid_filename $dir/squid.pid
cache_log $dir/cache.log
access_log $dir/access.log
netdb_filename none
pinger_enable off
cache deny all
cache_mem 8 MB
coredump_dir $dir
shutdown_lifetime 0 seconds
$rules
http_access allow localhost
http_access deny all
CONF
    "$squid_bin" -N -f "$dir/squid.conf" >>"$dir/start.log" 2>&1 &
    SQUID_PID=$!
    local wait
    for wait in $(seq 1 100); do
      if grep -q "Accepting HTTP Socket connections" "$dir/cache.log" 2>/dev/null; then return 0; fi
      kill -0 "$SQUID_PID" 2>/dev/null || break
      sleep 0.1
    done
    stop_squid
    rm -f "$dir/cache.log"
  done
  echo "squid did not start: $(tail -n 5 "$dir/cache.log" "$dir/start.log" 2>/dev/null)" >&2
  return 1
}

stop_squid() {
  [ -n "$SQUID_PID" ] || return 0
  kill "$SQUID_PID" 2>/dev/null || true
  wait "$SQUID_PID" 2>/dev/null || true
  SQUID_PID=
}
