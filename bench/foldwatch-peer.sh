#!/bin/sh
# The foldwatch peer of the shared harness (../shared/bench), kept for cross-checks:
#   FW_CLI=$PWD/build/bench/bin/foldwatch-cli FOLDWATCH_BIN=$PWD/bench/foldwatch-peer.sh \
#     python3 ../shared/bench/peers.py --peers raw,foldwatch,inotifywait
# It runs foldwatch-cli with a time format down to the millisecond.
# With the default format (whole seconds), repeats of the change listed just before within the
# same second are dropped by design, so the latency test's appends 10 ms apart would mostly be
# coalesced into one line per second.
exec "$FW_CLI" "$@" --datetime-format 'yyyy-mm-dd hh:nn:ss:zzz'
