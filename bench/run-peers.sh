#!/usr/bin/env bash
# Builds the bench programs and compares foldwatch-cli with the raw inotify baseline and
# inotifywait (bench/compare_peers.py: readiness, an empty folder's start beside 50,000 watches
# held elsewhere, bursts with and without the snapshot, overflow recovery), all in one run.
#   bench/run-peers.sh --out bench/results.md        the full run, 3 alternated repetitions
#   bench/run-peers.sh --quick --out /tmp/smoke.md   small sizes, one repetition
# Arguments go to compare_peers.py (--help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target foldwatch-cli foldwatch-cli-bench fw_raw_inotify \
  fw_recovery_bench
exec python3 bench/compare_peers.py "$@"
