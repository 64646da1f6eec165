#!/usr/bin/env bash
# Starts the zavuvivivu server with the sample application.
set -euo pipefail
build=${1:-build}
if [ -x "$build/engine/server/zavuvivivu" ]; then
  exec "$build/engine/server/zavuvivivu" "${@:2}"
fi
echo "Everything that exists so far is built in $build."
echo "The zavuvivivu server is not there yet: it arrives with the server start-up work."
