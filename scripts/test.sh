#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
# The fuzz targets (clang) are built and run a few seconds each, so that
# they keep building.
SEPTIMA_DEPS_DONE=1 bash "$root/scripts/fuzz.sh" "${SEPTIMA_FUZZ_SECONDS:-5}"
build="${SEPTIMA_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
