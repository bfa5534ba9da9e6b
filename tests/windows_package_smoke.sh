#!/bin/sh
# The Windows folder works on its own: no WINEPATH, only what the folder holds.
#   windows_package_smoke.sh <package folder> <wine loader>
set -eu
pkg=$1
wine=$2
unset WINEPATH
[ -f "$pkg/foldwatch.exe" ] || { echo "no package in $pkg (build the windows-package target)"; exit 1; }
# A copy runs, so that the settings the window writes beside itself stay out of the package.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$pkg" "$work/Foldwatch"
pkg=$work/Foldwatch
out=$("$wine" "$pkg/foldwatch-cli.exe" --version </dev/null 2>&1)
case "$out" in
  *"Foldwatch 2.0"*) echo "foldwatch-cli.exe: $out" ;;
  *) echo "foldwatch-cli.exe does not start: $out"; exit 1 ;;
esac
[ -f "$pkg/license.txt" ] || { echo "no license.txt beside the program"; exit 1; }
"$wine" "$pkg/foldwatch.exe" </dev/null >/dev/null 2>&1 &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || echo "foldwatch.exe ended with $?"
  exit 1
fi
kill "$pid"
echo "foldwatch.exe runs"
