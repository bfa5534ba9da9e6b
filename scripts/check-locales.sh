#!/usr/bin/env bash
# Compares the program's conversion of every UTF-8 locale of glibc with strftime: generates
# each locale of /usr/share/i18n/SUPPORTED into a folder of its own (nothing is installed), then
# runs the comparison test of the app tests for all of them. Takes some minutes.
#   scripts/check-locales.sh [BUILD_DIR]     (default build/asan; fw_app_tests must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
tests="$build/tests/fw_app_tests"
[ -x "$tests" ] || { echo "build $tests first (cmake --build --preset asan --target fw_app_tests)"; exit 1; }
locpath=$(mktemp -d)
trap 'rm -rf "$locpath"' EXIT

# "ca_ES.UTF-8@valencia UTF-8" is made from the source ca_ES@valencia.
grep -E ' UTF-8$' /usr/share/i18n/SUPPORTED | cut -d' ' -f1 |
  xargs -P "$(nproc)" -I{} sh -c '
    name={}; base=${name%%[.@]*}; modifier=""
    case "$name" in *@*) modifier="@${name#*@}" ;; esac
    localedef -i "$base$modifier" -f UTF-8 "$0/$name" 2>/dev/null || echo "not generated: $name" >&2
  ' "$locpath"
names=$(ls "$locpath" | tr '\n' ' ')
echo "$(ls "$locpath" | wc -l) locales generated"
# glibc keeps what it loaded of each locale: not a leak of ours.
ASAN_OPTIONS=detect_leaks=0 LOCPATH="$locpath" FW_STRFTIME_LOCALES="C.UTF-8 $names" LC_ALL=C.UTF-8 \
  "$tests" --gtest_filter='EnvironmentLocale.ConvertedPatternsShowWhatStrftimeShows'
