#!/usr/bin/env bash
# The cost of --publish: foldwatch-cli's CPU time for a burst of N new files, listed on standard
# output only, then also published to a mosquitto broker on the loopback interface (its own
# port and configuration). Says, for each, the CPU seconds (user + system, read from /proc once
# the last change is listed and the spool has had a moment to drain) and what the spool held
# then (its files: acknowledged messages stay on disk until their segment of 1 MiB is full).
#   bench/publish_bench.sh [CLI] [N]     (default build/bench/bin/foldwatch-cli, 20000)
set -euo pipefail
cli=${1:-build/bench/bin/foldwatch-cli}
n=${2:-20000}
work=$(mktemp -d)
broker=""
cleanup() {
  [ -n "$broker" ] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_dest none\n' "$port" >"$work/broker.conf"
[ "$(id -u)" -eq 0 ] && echo "user root" >>"$work/broker.conf"
/usr/sbin/mosquitto -c "$work/broker.conf" 2>/dev/null &
broker=$!

wait_for() { # a command, tried every 50 ms for at most 10 minutes
  for _ in $(seq 12000); do
    "$@" && return 0
    sleep 0.05
  done
  echo "publish_bench: gave up waiting for: $*" >&2
  return 1
}
listed_all() { [ "$(grep -c $'\tAdded\t' "$work/out" || true)" -ge "$n" ]; }
ready() { grep -q "^Watching " "$work/err"; }

run() { # a label, then foldwatch-cli's further options
  local label=$1
  shift
  rm -rf "$work/w" "$work/spool"
  mkdir -p "$work/w"
  "$cli" "$work/w" "$@" >"$work/out" 2>"$work/err" &
  local pid=$!
  wait_for ready
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < n; i++)); do : >"$work/w/f$i"; done
  wait_for listed_all
  end=$(date +%s.%N)
  sleep 2
  local ticks cpu spool
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.2f", t / hz}')
  spool=$(du -sb "$work/spool" 2>/dev/null | cut -f1 || echo 0)
  kill -INT "$pid"
  wait "$pid" || true
  printf '%-8s %6d changes listed in %5.2f s, CPU %6s s, spool files %s bytes\n' "$label" "$n" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" "$cpu" "${spool:-0}"
}

run stdout
run publish --publish "mqtt://127.0.0.1:$port/bench" --publish-spool "$work/spool"
