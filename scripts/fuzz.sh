#!/usr/bin/env bash
# Builds the libFuzzer programs (preset "fuzz": clang, ASan, UBSan) and runs each target for a
# fixed time, one after the other, starting from its seed corpus in tests/fuzz/corpus/<target>.
# New inputs go to build/fuzz/corpus/<target> (the tree stays as it is); an input that finds a
# fault is kept as build/fuzz/artifacts/<target>/crash-* (copy it into
# tests/fuzz/regressions/<target>/ with the fix, so the ordinary tests keep it fixed).
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
# CI runs `scripts/fuzz.sh 5`; an hour each: `scripts/fuzz.sh 3600`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-$(command -v ccache || true)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ls tests/fuzz/corpus)
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# LC_ALL of the tests: the targets do not depend on the machine's locale.
export LC_ALL=C.UTF-8

failed=()
for t in "${targets[@]}"; do
  program=build/fuzz/fuzz/fuzz_$t
  work=build/fuzz/corpus/$t
  artifacts=build/fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  log=build/fuzz/$t.log
  printf '%-18s %5ss ... ' "$t" "$seconds"
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "tests/fuzz/corpus/$t" \
    >"$log" 2>&1; then
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo '?')
    echo "no finding ($runs runs, corpus $(ls "$work" | wc -l))"
  else
    echo "FINDING (see $log and $artifacts)"
    grep -E 'ERROR|fuzz check failed|SUMMARY' "$log" | head -5 || true
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds}s each, no finding"
