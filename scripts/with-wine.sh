#!/bin/sh
# Runs a command (usually ctest of the Windows build) with one persistent Wine server and a
# prefix that uses Wine's null display driver, so hidden windows and Qt windows work without X.
#   scripts/with-wine.sh ctest --test-dir build/mingw
# FW_WINEPREFIX chooses the prefix (default: build/wineprefix); it is created on first use.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${FW_WINEPREFIX:-$here/build/wineprefix}
# Qt for Windows has its own platform plugin; the Linux setting (offscreen) must not reach it.
unset QT_QPA_PLATFORM
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64

if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/.foldwatch-null-driver" ]; then
  rm -rf "$prefix"
  mkdir -p "$prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w
  touch "$prefix/.foldwatch-null-driver"
fi

# Programs linked against a Qt built for MinGW find its DLLs and the MinGW runtime through
# WINEPATH (Z: is the root of the Linux file system).
dos() { printf 'Z:%s' "$1" | tr '/' '\\'; }
if [ -n "${FW_QT_PREFIX:-}" ]; then
  mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  export WINEPATH="$(dos "$FW_QT_PREFIX/bin");$(dos "$mingw_gcc");$(dos /usr/x86_64-w64-mingw32/lib)"
fi

# Debian's wineserver wrapper ends the server after every program; one persistent server makes
# each test process start in a fraction of a second instead of seconds.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT INT TERM
# The session processes inherit stdio of whoever boots them: boot with it on /dev/null, so that
# later pipes (CTest's) are never held open by them.
wineboot </dev/null >/dev/null 2>&1

# Wine starts the desktop process (explorer.exe /desktop) from the first program that needs the
# desktop, handing it that program's standard error, and ends it once no program uses the
# desktop. Started from a test, it held that test's output pipe open for as long as later tests
# kept the desktop in use, and CTest waited for the pipe until the test's time-out. A program
# kept open on the desktop from here on, its output on /dev/null, keeps one desktop process,
# started here, for the whole run (the server's end at exit ends both).
desktop_up() {
  for dir in /proc/[0-9]*; do
    case "$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline")" in
    *'explorer.exe /desktop'*)
      tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix" && return 0 ;;
    esac
  done
  return 1
}
"$wine" notepad </dev/null >/dev/null 2>&1 &
tries=0
until desktop_up || [ $tries -ge 80 ]; do
  sleep 0.25
  tries=$((tries + 1))
done
desktop_up || echo "with-wine.sh: no desktop process yet; a test may start it" >&2
"$@"
