#!/usr/bin/env bash
# The cost of --publish: foldwatch-cli's CPU time for a burst of N new files, listed on standard
# output only, then also published to a mosquitto broker on the loopback interface (its own
# port and configuration), each at RATE files a second (0: as fast as one writer can) and then
# as fast as it can. Says, for each run, how long the listing took, the CPU seconds (user +
# system, read from /proc once the last change is listed and, when publishing, has reached the
# subscriber), the spool's largest size while the burst ran (its segment files: acknowledged
# messages stay on disk until their segment of at most 1 MiB is full), and the subscriber's
# count and latency: from the instant in the payload ("time_iso", when the change was listed,
# in milliseconds) to its arrival at bench/publish_subscriber.py (MQTT 3.1.1, QoS 0).
#   bench/publish_bench.sh [CLI] [N] [RATE]   (default build/bench/bin/foldwatch-cli, 100000, 20000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-build/bench/bin/foldwatch-cli}
n=${2:-100000}
rate=${3:-20000}
work=$(mktemp -d)
broker=""
cleanup() {
  [ -n "$broker" ] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_dest none\nmax_queued_messages 1000000\n' \
  "$port" >"$work/broker.conf"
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
subscribed() { grep -q "^subscribed" "$work/sub"; }
received() { grep -q "^received" "$work/sub"; }

# N new files in `dir`, RATE a second in steps of 10 ms (0: without pause).
burst() {
  python3 - "$1" "$n" "$2" <<'EOF'
import os, sys, time
folder, n, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
step = max(1, rate // 100)
start = time.monotonic()
for i in range(n):
    os.close(os.open(f"{folder}/f{i}", os.O_CREAT | os.O_WRONLY, 0o644))
    if rate and (i + 1) % step == 0:
        ahead = start + (i + 1) / rate - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
EOF
}

run() { # a label, the rate, then foldwatch-cli's further options
  local label=$1 pace=$2
  shift 2
  rm -rf "$work/w" "$work/spool" "$work/sub" "$work/spool-max"
  mkdir -p "$work/w"
  local sub=""
  if [ "$label" = publish ]; then
    python3 "$here/publish_subscriber.py" "$port" bench "$n" >"$work/sub" &
    sub=$!
    wait_for subscribed
  fi
  "$cli" "$work/w" "$@" >"$work/out" 2>"$work/err" &
  local pid=$!
  wait_for ready
  (
    most=0
    while :; do
      now=$(du -sb "$work/spool" 2>/dev/null | cut -f1 || echo 0)
      [ "${now:-0}" -gt "$most" ] && most=$now && echo "$most" >"$work/spool-max"
      sleep 0.2
    done
  ) &
  local sampler=$!
  local start end
  start=$(date +%s.%N)
  burst "$work/w" "$pace"
  wait_for listed_all
  end=$(date +%s.%N)
  if [ -n "$sub" ]; then
    wait_for received
    wait "$sub" || true
  else
    sleep 1
  fi
  kill "$sampler"
  wait "$sampler" 2>/dev/null || true
  local ticks cpu
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.2f", t / hz}')
  kill -INT "$pid"
  wait "$pid" || true
  printf '%-8s %7s/s %6d changes listed in %5.2f s, CPU %6s s, spool at most %s bytes%s\n' \
    "$label" "${pace/#0/max}" "$n" "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" "$cpu" \
    "$(cat "$work/spool-max" 2>/dev/null || echo 0)" "$([ -n "$sub" ] && echo "; $(tail -1 "$work/sub")")"
}

for pace in "$rate" 0; do
  run stdout "$pace"
  run publish "$pace" --publish "mqtt://127.0.0.1:$port/bench" --publish-spool "$work/spool"
done
