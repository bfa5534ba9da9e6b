#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the Linux sources, with the compile commands of
# the given build folder (default build/clang). Prints every finding; exits 1 when there is one.
#   scripts/tidy.sh [BUILD_DIR] [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/clang}
shift || true
if [ $# -gt 0 ]; then
  files=("$@")
else
  # The Linux sources that the build compiles (the Windows files and the Qt-only tools are not
  # in its compile commands).
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v '_win32\.cpp$' |
    while read -r f; do grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --use-color=false >"$out" 2>/dev/null || true
findings=$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$out" | sort -u || true)
if [ -n "$findings" ]; then
  cat "$out"
  echo
  echo "clang-tidy: $(echo "$findings" | wc -l) finding(s):"
  echo "$findings"
  exit 1
fi
echo "clang-tidy: no findings in ${#files[@]} files"
