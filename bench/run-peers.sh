#!/usr/bin/env bash
# Measures foldwatch-cli against the raw inotify baseline (and the other watchers, when they
# are installed) with the peer harness in ../shared/bench, all in one run, then runs the
# in-process engine benchmark.
#   bench/run-peers.sh                                   raw and foldwatch, full sizes
#   bench/run-peers.sh --peers raw,foldwatch,inotifywait --out bench/results.md
# Arguments go to the harness (see its README); FW_SHARED_BENCH points at it.
set -euo pipefail
cd "$(dirname "$0")/.."
harness=${FW_SHARED_BENCH:-../shared/bench}
cmake --preset bench >/dev/null
cmake --build --preset bench
[ $# -gt 0 ] || set -- --peers raw,foldwatch
FW_CLI="$PWD/build/bench/bin/foldwatch-cli" FOLDWATCH_BIN="$PWD/bench/foldwatch-peer.sh" \
  python3 "$harness/peers.py" "$@"
build/bench/bench/fw_engine_bench
