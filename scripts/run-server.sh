#!/usr/bin/env bash
# Runs the zavuvivivu server in the foreground with the sample application of
# samples/tick/: it prints what the monitor hears, then waits until Ctrl-C.
#   scripts/run-server.sh [build folder] [further server options, e.g. -p 15904]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
server="$build/engine/server/zavuvivivu"
if [ ! -x "$server" ]; then
  echo "No server at $server: build first (make build)." >&2
  exit 1
fi
exec "$server" --config "$here/samples/tick/config.yaml" "${@:2}"
