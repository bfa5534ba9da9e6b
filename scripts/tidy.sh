#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the sources that a build compiles, with the
# compile commands of its build folder. Prints every finding; exits 1 when there is one.
#   scripts/tidy.sh [BUILD_DIR] [FILE...]              the Linux sources (default build/clang)
#   scripts/tidy.sh --windows [BUILD_DIR] [FILE...]    the Windows sources, from the compile
#                                                      commands of the MinGW build (default
#                                                      build/mingw, build/mingw-gui for the
#                                                      window's too; configuring is enough)
set -euo pipefail
cd "$(dirname "$0")/.."
windows=false
if [ "${1:-}" = --windows ]; then
  windows=true
  shift
fi
if $windows; then
  build=${1:-build/mingw}
  other_os=_linux
else
  build=${1:-build/clang}
  other_os=_win32
fi
shift || true
if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang-tidy: no $build/compile_commands.json (configure that build first)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  # The sources of this system that the build compiles (the other system's files and the
  # Qt-only tools are not in its compile commands).
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v "${other_os}\.cpp$" |
    while read -r f; do grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
fi

extra=()
if $windows; then
  # The compile commands are MinGW g++ ones: clang needs the target, and the MinGW headers
  # instead of the build machine's. Clang finds the C headers under the MinGW sysroot by itself,
  # but not g++'s C++ library (its folder is named like 12-posix, which clang 14 does not take
  # for a GCC version). GCC's own warning options are unknown to clang.
  cxx=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p;T;q' "$build/compile_commands.json")
  triple=$("$cxx" -dumpmachine)
  gcc_dir=$(dirname "$("$cxx" -print-libgcc-file-name)")
  sysroot=$(realpath "$gcc_dir/../../../../$triple")
  cxx_include=$gcc_dir/include/c++
  extra=(--extra-arg="--target=$triple" --extra-arg="--sysroot=$sysroot"
    --extra-arg=-isystem --extra-arg="$cxx_include"
    --extra-arg=-isystem --extra-arg="$cxx_include/$triple"
    --extra-arg=-isystem --extra-arg="$cxx_include/backward"
    --extra-arg=-Wno-unknown-warning-option)
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --use-color=false "${extra[@]}" \
    >"$out" 2>/dev/null || true
findings=$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$out" | sort -u || true)
if [ -n "$findings" ]; then
  cat "$out"
  echo
  echo "clang-tidy: $(echo "$findings" | wc -l) finding(s):"
  echo "$findings"
  exit 1
fi
echo "clang-tidy: no findings in ${#files[@]} files"
