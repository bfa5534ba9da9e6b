#!/bin/sh
# The layers as the link lines say them: platform/ includes nothing from the layers above it,
# and foldwatch-cli needs no HTTP or crypto library (the maker's services are the window's).
# Arguments: the source folder (src) and foldwatch-cli.
set -u
src=$1
cli=$2
status=0
up=$(grep -rlE '#include "(services|app|watch|i18n|cli|gui)/' "$src/platform" 2>/dev/null)
if [ -n "$up" ]; then
  echo "platform/ includes from a layer above it:"
  echo "$up"
  status=1
fi
needed=$(readelf -d "$cli" | grep NEEDED)
if echo "$needed" | grep -qE 'libcurl|libcrypto|libssl'; then
  echo "foldwatch-cli needs an HTTP or crypto library:"
  echo "$needed"
  status=1
fi
[ "$status" -eq 0 ] && echo "layers as the link lines say"
exit "$status"
