#!/usr/bin/env bash
# Installs what is needed, builds Foldwatch (release) and starts it.
#   scripts/run.sh            the window (needs a display; under Xvfb: xvfb-run -a scripts/run.sh)
#   scripts/run.sh --cli DIR  the headless monitor on DIR (Ctrl+C ends it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target foldwatch foldwatch-cli
if [ "${1:-}" = "--cli" ]; then
  shift
  exec build/release/bin/foldwatch-cli "${@:-$HOME}"
fi
exec build/release/bin/foldwatch "$@"
