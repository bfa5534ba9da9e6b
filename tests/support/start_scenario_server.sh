#!/bin/sh
# Starts the native scenario server in the background and waits until it has written its ports:
#   start_scenario_server.sh SERVER PORT_FILE
# or stops the one that wrote PORT_FILE:
#   start_scenario_server.sh --stop PORT_FILE
set -eu
if [ "$1" = "--stop" ]; then
  pid=$(sed -n 's/^pid //p' "$2" 2>/dev/null || true)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -f "$2"
  exit 0
fi
server=$1 ports=$2
# A server of an earlier run that was not stopped.
if [ -f "$ports" ]; then
  old=$(sed -n 's/^pid //p' "$ports" || true)
  [ -n "$old" ] && kill "$old" 2>/dev/null || true
  rm -f "$ports"
fi
# Its output goes nowhere, so that CTest does not wait for it; it ends itself after 30 minutes.
"$server" "$ports" 1800 </dev/null >/dev/null 2>&1 &
i=0
while [ ! -f "$ports" ]; do
  i=$((i + 1))
  [ $i -gt 200 ] && { echo "the scenario server did not start"; exit 1; }
  sleep 0.1
done
cat "$ports"
