#!/usr/bin/env bash
# Builds Qt 6 (qtbase: Core, Gui, Widgets, Network, the windows platform plugin, the
# windowsvista style) for 64-bit Windows with MinGW-w64, from Debian's own qt6-base source, and
# packs the installed prefix as an archive that scripts/qt-mingw-prefix.sh can unpack
# (FW_QT_ARCHIVE=<archive>). Debian's native Qt of the same version provides moc, rcc and uic.
#
#   scripts/build-qt-mingw.sh [WORK_FOLDER] [ARCHIVE]
#       defaults: build/qt-mingw-work and build/qt6-mingw64.tar.xz
#
# About 30 minutes on two cores, 1.2 GB of disk for the source and build trees. Needs root for
# apt (uses sudo when not root). Three local fixes are applied to the source:
#   1. Debian's repack drops Qt's bundled wintab headers; Wine's public ones (libwine-dev) with a
#      small shim stand in for them.
#   2. 6.4.2's windows plugin uses the OpenGL context when `dynamicgl` is on although `opengl` is
#      off; the condition gets `&& QT_CONFIG(opengl)`.
#   3. It uses the DirectWrite font database, built only with `direct2d`, whenever
#      `directwrite3` is on; the condition gets `&& QT_CONFIG(direct2d)`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$here/build/qt-mingw-work}")
archive=$(realpath -m "${2:-$here/build/qt6-mingw64.tar.xz}")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n=== %s (%s)\n' "$*" "$(date +%H:%M:%S)"; }

step "Debian source packages"
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
  # deb-src entries beside the existing deb ones, for the same mirrors and suites.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/foldwatch-debian-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed 's/^deb /deb-src /' | $sudo tee /etc/apt/sources.list.d/foldwatch-debian-src.list >/dev/null
  fi
  $sudo apt-get -o DPkg::Lock::Timeout=1200 update
fi
$sudo apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends \
  dpkg-dev libwine-dev g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools \
  cmake ninja-build xz-utils

step "qt6-base source"
mkdir -p "$work"
cd "$work"
if ! ls -d qt6-base-*/ >/dev/null 2>&1; then
  apt-get source qt6-base
fi
src=$(realpath "$(ls -d qt6-base-*/ | head -n 1)")
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//;s/-.*//')
case "$src" in
  *"qt6-base-$host_version"*) ;;
  *) echo "the source ($src) is not the version of the native Qt ($host_version)"; exit 1 ;;
esac

step "Fixes"
wintab="$src/src/3rdparty/wintab"
mkdir -p "$wintab"
cp /usr/include/wine/wine/windows/wintab.h "$wintab/wine_wintab.h"
cp /usr/include/wine/wine/windows/pktdef.h "$wintab/pktdef.h"
cat > "$wintab/wintab.h" <<'SHIM'
#ifndef FOLDWATCH_WINTAB_SHIM_H
#define FOLDWATCH_WINTAB_SHIM_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(x) x##W
# else
#  define WINELIB_NAME_AW(x) x##A
# endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
# ifdef UNICODE
#  define DECL_WINELIB_TYPE_AW(t) typedef t##W t;
# else
#  define DECL_WINELIB_TYPE_AW(t) typedef t##A t;
# endif
#endif
#include "wine_wintab.h"
#ifndef API
# define API WINAPI
#endif
#endif
SHIM
plugin="$src/src/plugins/platforms/windows"
sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
  "$plugin/qwindowswindow.cpp"
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
  "$plugin/qwindowsintegration.cpp"

step "Configure"
cat > "$work/mingw-w64-x86_64.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
prefix="$work/qt6-mingw"
mkdir -p "$work/build"
cd "$work/build"
cmake -S "$src" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_pkg_config=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF

step "Build (about half an hour)"
ninja -j"$(nproc)"

step "Install and pack"
rm -rf "$prefix"
cmake --install .
mkdir -p "$(dirname "$archive")"
tar -C "$work" -cf - qt6-mingw | xz -1 > "$archive"
sha256sum "$archive"
echo "Use it with: FW_QT_ARCHIVE=$archive scripts/qt-mingw-prefix.sh"
