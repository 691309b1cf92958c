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

# A first run connects straight to the local server: seed the settings and the
# default server entry only when the user has none yet.
cfg="${XDG_CONFIG_HOME:-$HOME/.config}/septima"
if [ ! -e "$cfg/septima.INI" ]; then
  mkdir -p "$cfg"
  printf '[CONNECT]\nAUTORECONNECT=2\nLastServerName=(Local)\n' > "$cfg/septima.INI"
  [ -e "$cfg/septima.Svr" ] || printf '[(Local)]\nPublicName=(Local)\nSQLName=(Local)\nUserName=sa\nPassword=\nSavePassword=0\nAutoStart=1\nTimeOut=30\nTrusted=0\nDefServer=1\n' > "$cfg/septima.Svr"
fi
# Let the server listen before the console connects.
if [ -n "$server_pid" ]; then
  for _ in $(seq 1 300); do (exec 3<>/dev/tcp/127.0.0.1/1433) 2>/dev/null && break; sleep 0.1; done
fi
"$build/src/app/septima"
