#!/usr/bin/env bash
# Prints the folder of a Qt built for MinGW, unpacking it first when needed:
#   FW_QT_PREFIX, when it names a folder with lib/cmake/Qt6; else
#   the archive ../shared/toolchains/qt6.4.2-mingw64.tar.xz (checked against its SHA-256),
#   unpacked once into build/qt6-mingw.
# Exits with 1 and says why when there is none. scripts/build-qt-mingw.sh makes such an archive.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${FW_QT_PREFIX:-}" ]; then
  if [ -d "$FW_QT_PREFIX/lib/cmake/Qt6" ]; then echo "$FW_QT_PREFIX"; exit 0; fi
  echo "FW_QT_PREFIX=$FW_QT_PREFIX holds no Qt (no lib/cmake/Qt6)" >&2
  exit 1
fi
archive=${FW_QT_ARCHIVE:-$here/../shared/toolchains/qt6.4.2-mingw64.tar.xz}
sha256=9d8d045e4a0d43b6122d1b60cc824c60e07c3d38076b2ecef87c74b40d5257e9
target=$here/build/qt6-mingw
stamp=$sha256
[ -z "${FW_QT_ARCHIVE:-}" ] || stamp=$(sha256sum "$archive" | cut -d' ' -f1)
if [ -f "$target/.unpacked-$stamp" ]; then echo "$target"; exit 0; fi
if [ ! -f "$archive" ]; then
  echo "no Qt for MinGW: set FW_QT_PREFIX or provide $archive" >&2
  exit 1
fi
if [ -z "${FW_QT_ARCHIVE:-}" ] && ! echo "$sha256  $archive" | sha256sum -c --status; then
  echo "$archive does not have the expected SHA-256" >&2
  exit 1
fi
rm -rf "$target" "$target.tmp"
mkdir -p "$target.tmp"
tar -xJf "$archive" -C "$target.tmp"
mv "$target.tmp/qt6-mingw" "$target"
rm -rf "$target.tmp"
touch "$target/.unpacked-$stamp"
echo "$target"
