#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
#   bash scripts/fuzz.sh [seconds per target, default 60]
# Only the fuzz targets and the sources they compile are built.
# SEPTIMA_DEPS_DONE=1 skips the project's own dependencies (scripts/test.sh
# has installed them already).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
[ "${SEPTIMA_DEPS_DONE:-0}" = 1 ] || bash "$root/scripts/install-deps.sh"
need=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DSEPTIMA_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DSEPTIMA_BUILD_TESTS=OFF -DSEPTIMA_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" fuzz_tds_packet septima_srv_sql_fuzz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tds"
cp -r "$root/server/sql/fuzz/corpus" "$work/sql"
"$build/server/net/fuzz/fuzz_tds_packet" -max_total_time="$secs" "$work/tds"
"$build/server/sql/fuzz/septima_srv_sql_fuzz" -max_total_time="$secs" -max_len=4096 "$work/sql"
