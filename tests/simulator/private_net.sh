#!/bin/sh
# Usage: private_net.sh SIMULATOR CLIENT [ARGUMENTS...]
# Run inside a network namespace of the caller's own (unshare -n), where port 111 is free
# and the loopback is private: brings the loopback up, starts the simulator with its
# VXI-11 portmapper on port 111, runs the client, stops the simulator and exits with the
# client's status. Exit 90: no loopback; 91: the simulator did not start.
set -u
simulator=$1
shift
ip link set lo up || exit 90
log=$(mktemp)
"$simulator" --port 5025 --vxi11-port 111 >"$log" 2>&1 &
pid=$!
tries=0
until grep -q "vxi11 portmapper listening" "$log"; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ] || ! kill -0 $pid 2>/dev/null; then
    cat "$log" >&2
    kill $pid 2>/dev/null
    rm -f "$log"
    exit 91
  fi
  sleep 0.05
done
"$@"
status=$?
kill $pid
wait $pid 2>/dev/null
rm -f "$log"
exit $status
