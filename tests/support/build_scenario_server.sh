#!/bin/sh
# Compiles the scenario server with the build machine's compiler (the Windows build's tests reach
# it from Wine):  build_scenario_server.sh CXX SOURCE_DIR OUTPUT
set -eu
cxx=$1 src=$2 out=$3
# The Linux cpp-httplib, not anything of the cross build.
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
flags=$(pkg-config --cflags --libs cpp-httplib)
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O1 -I"$src" "$src/support/service_server.cpp" \
  "$src/support/scenario_server_main.cpp" $flags -lcrypto -pthread -o "$out"
