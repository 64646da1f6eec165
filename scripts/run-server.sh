#!/usr/bin/env bash
# Runs the zavuvivivu server in the foreground with the sample application of
# samples/tick/, as the README's "A first session" does by hand: it starts
# the server, waits until it answers (opsdesk -W 30 --pid: that server, not
# another on the port; the script stops if it ends first), injects the monitor
# (feedtool), sends the ticks as a VIZ package (feedtool -c) and serves until
# Ctrl-C.
#   scripts/run-server.sh [build folder] [port]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
port=${2:-15903}
server="$build/engine/server/zavuvivivu"
tools="$build/tools"
for program in "$server" "$tools/opsdesk" "$tools/feedtool"; do
  if [ ! -x "$program" ]; then
    echo "No program at $program: build first (make build)." >&2
    exit 1
  fi
done
# The build tree is the installation the engine's Java start reads its
# archives from; the JDK is the one javac belongs to unless JAVA_HOME says.
export VELOQ_HOME=${VELOQ_HOME:-$(cd "$build" && pwd)}
if [ -z "${JAVA_HOME:-}" ] && command -v javac >/dev/null; then
  JAVA_HOME=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  export JAVA_HOME
fi
"$server" -p "$port" &
pid=$!
# Ctrl-C reaches the server as well (same process group); a SIGTERM is
# passed on. Either way the script ends with the server, and with its exit
# status: the wait the signal interrupted would give 128 + the signal.
trap 'wait "$pid"; exit $?' INT
trap 'kill -TERM "$pid"; wait "$pid"; exit $?' TERM
"$tools/opsdesk" -W 30 --pid "$pid" -d -p "$port"
"$tools/feedtool" -p "$port" "$here/samples/tick/tick.mon"
"$tools/feedtool" -p "$port" -c "$build/samples/ticks.viz"
wait "$pid"
