#!/usr/bin/env bash
# Renders resources/icons/svg/*.svg into the PNG icons in resources/icons (run after editing an
# icon; the PNGs are committed). Needs qt6-svg-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC tools/render_icons.cpp -o "$tmp/render_icons" \
  $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/render_icons" resources/icons/svg resources/icons
