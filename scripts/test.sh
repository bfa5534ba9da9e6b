#!/usr/bin/env bash
# Runs every test of Foldwatch on a Debian 12 machine: installs what is missing, checks the
# formatting, builds and tests natively with the address and undefined-behaviour sanitizers
# (and with Clang, whose compile commands clang-tidy then checks, as it checks the Windows
# sources with those of the MinGW build),
# runs the engine under the thread sanitizer, runs every fuzz target for a short time, and
# builds the Windows version with MinGW and runs its tests under Wine, with the window when a
# Qt for MinGW is at hand (scripts/qt-mingw-prefix.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

step() { printf '\n=== %s (%s)\n' "$*" "$(date +%H:%M:%S)"; }

step "Formatting"
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror

step "Native build with ASan and UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

step "Engine under TSan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan

step "Clang build (warnings as errors) and its unit tests"
cmake --preset clang >/dev/null
cmake --build --preset clang
ctest --preset clang

step "clang-tidy on the Linux sources"
scripts/tidy.sh build/clang

step "clang-tidy on the Windows sources (compile commands of the MinGW build)"
# With a Qt for MinGW the window's sources are checked too (its build compiles all the others).
if qt=$(scripts/qt-mingw-prefix.sh); then
  FW_QT_PREFIX="$qt" cmake --preset mingw-gui >/dev/null
  scripts/tidy.sh --windows build/mingw-gui
else
  cmake --preset mingw >/dev/null
  scripts/tidy.sh --windows build/mingw
fi

step "Fuzz targets (libFuzzer, ASan, UBSan), 5 s each"
scripts/fuzz.sh 5

step "Windows build (MinGW) and its tests under Wine"
# With a Qt for MinGW one build holds the programs, the window and every test (the build the
# Windows clang-tidy pass configured); without one, the build without the window.
if qt=$(scripts/qt-mingw-prefix.sh); then
  export FW_QT_PREFIX="$qt"
  windows=mingw-gui
else
  echo "No Qt for MinGW on this machine: the Windows window is neither built nor tested."
  windows=mingw
fi
cmake --preset "$windows" >/dev/null
cmake --build --preset "$windows"
[ "$windows" = mingw ] || cmake --build --preset "$windows" --target windows-package
scripts/with-wine.sh ctest --preset "$windows"
unset FW_QT_PREFIX

step "Linux reader on the Windows build's program files"
cross=$(FW_WINDOWS_BUILD="$PWD/build/$windows" build/asan/tests/fw_services_tests \
  --gtest_filter='VersionInfoCross.*')
echo "$cross" | tail -2
echo "$cross" | grep -q '\[  PASSED  \] 2 tests' || { echo "the cross check did not pass"; exit 1; }

step "Debian package: build, install, smoke test, remove"
bash scripts/package-test.sh

step "All tests passed"
