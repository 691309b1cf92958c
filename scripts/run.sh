#!/usr/bin/env bash
# Installs what is missing, builds, starts the local server with its
# demonstration database and opens the console.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${SEPTIMA_BUILD_DIR:-$root/build}"
data="${SEPTIMA_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/septima/server}"
server_pid=""
if [ -x "$build/server/septima-server" ]; then
  mkdir -p "$data"
  "$build/server/septima-server" --data "$data" &
  server_pid=$!
fi
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
"$build/src/app/septima"
