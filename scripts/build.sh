#!/usr/bin/env bash
# Configures and builds everything into build/ (or $SEPTIMA_BUILD_DIR).
# SEPTIMA_BUILD_TYPE=RelWithDebInfo (or Debug) builds with debug information;
# the default build has none, which halves the compile time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SEPTIMA_BUILD_DIR:-$root/build}"
extra=()
if command -v ccache >/dev/null 2>&1; then
  # Paths relative to the tree, so that clones and work trees share the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
  extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${SEPTIMA_BUILD_TYPE:-Release}" "${extra[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
