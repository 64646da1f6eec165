#!/usr/bin/env bash
# Starts and stops the Redis servers that the distributed stores' tests run
# against, all of them under DIR and on free 127.0.0.1 ports; the system's
# own Redis service is never used.
#
#   redis-cluster.sh start DIR               three cluster masters
#   redis-cluster.sh start --standalone DIR  one server without cluster support
#   redis-cluster.sh stop DIR                stops what start recorded in DIR
#
# start generates DIR/password (mode 0600, the servers' requirepass and
# masterauth), waits until the cluster reports cluster_state:ok (or the
# server answers), and writes DIR/distmemstore.properties configuring the
# store "s" over the servers, DIR/ports (one port a line) and DIR/pids.
# stop ends exactly the recorded processes, waits until they are gone and
# fails if one stays.
set -euo pipefail

usage() {
  echo "usage: $0 start [--standalone] DIR | stop DIR" >&2
  exit 2
}

# A port that is free now, with its cluster bus port (port + 10000) free too.
free_port() {
  python3 - <<'EOF'
import random, socket
for _ in range(200):
    port = random.randint(20000, 55000)
    try:
        for p in (port, port + 10000):
            with socket.socket() as s:
                s.bind(("127.0.0.1", p))
        print(port)
        break
    except OSError:
        pass
else:
    raise SystemExit("no free port pair found")
EOF
}

# Polls until the command succeeds, for at most $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      return 1
    fi
    sleep 0.1
  done
}

cli() {
  local port=$1
  shift
  REDISCLI_AUTH="$(cat "$dir/password")" redis-cli --no-auth-warning -h 127.0.0.1 -p "$port" "$@"
}

cluster_ok() {
  local port
  for port in "${ports[@]}"; do
    cli "$port" cluster info | grep -q '^cluster_state:ok' || return 1
  done
}

is_fixture_server() {
  [[ -r /proc/$1/cmdline ]] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -q redis-server
}

stop() {
  [[ -f $dir/pids ]] || return 0
  local pid
  local -a pids
  mapfile -t pids <"$dir/pids"
  for pid in "${pids[@]}"; do
    if is_fixture_server "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
  done
  for pid in "${pids[@]}"; do
    if ! wait_for 10 bash -c "! kill -0 $pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      wait_for 5 bash -c "! kill -0 $pid" || {
        echo "redis-server $pid of $dir did not stop" >&2
        return 1
      }
    fi
  done
  rm -f "$dir/pids"
}

start() {
  local standalone=$1 count=3
  ((standalone)) && count=1
  if [[ -f $dir/pids ]]; then
    stop
  fi
  mkdir -p "$dir"
  rm -rf "$dir"/node-*
  (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '/+=\n' >"$dir/password")
  ports=()
  : >"$dir/pids"
  local i port node
  for ((i = 0; i < count; i++)); do
    port=$(free_port)
    node=$dir/node-$i
    mkdir -p "$node"
    # The configuration holds the password: only its owner reads it.
    (
      umask 077
      {
        echo "port $port"
        echo "bind 127.0.0.1"
        echo "dir $node"
        echo "daemonize yes"
        echo "pidfile $node/redis.pid"
        echo "logfile $node/redis.log"
        echo 'save ""'
        echo "appendonly no"
        echo "requirepass $(cat "$dir/password")"
        echo "masterauth $(cat "$dir/password")"
        if ((!standalone)); then
          echo "cluster-enabled yes"
          echo "cluster-config-file $node/nodes.conf"
          echo "cluster-node-timeout 5000"
        fi
      } >"$node/redis.conf"
    )
    redis-server "$node/redis.conf"
    wait_for 10 test -s "$node/redis.pid" || {
      echo "redis-server on port $port did not start (see $node/redis.log)" >&2
      stop
      return 1
    }
    cat "$node/redis.pid" >>"$dir/pids"
    ports+=("$port")
  done
  for port in "${ports[@]}"; do
    wait_for 10 cli "$port" ping || {
      echo "redis-server on port $port does not answer" >&2
      stop
      return 1
    }
  done
  if ((!standalone)); then
    local -a nodes=()
    for port in "${ports[@]}"; do
      nodes+=("127.0.0.1:$port")
    done
    REDISCLI_AUTH="$(cat "$dir/password")" redis-cli --no-auth-warning --cluster create "${nodes[@]}" \
      --cluster-replicas 0 --cluster-yes >"$dir/cluster-create.log" 2>&1 || {
      echo "cluster creation failed (see $dir/cluster-create.log)" >&2
      stop
      return 1
    }
    wait_for 30 cluster_ok || {
      echo "the cluster did not reach cluster_state:ok" >&2
      stop
      return 1
    }
  fi
  printf '%s\n' "${ports[@]}" >"$dir/ports"
  local list
  list=$(printf '127.0.0.1:%s,' "${ports[@]}")
  {
    echo "store.s.nodes=${list%,}"
    echo "store.s.passwordFile=password"
  } >"$dir/distmemstore.properties"
}

case ${1:-} in
  start)
    standalone=0
    if [[ ${2:-} == --standalone ]]; then
      standalone=1
      shift
    fi
    [[ $# -eq 2 ]] || usage
    dir=$(realpath -m "$2")
    start "$standalone"
    ;;
  stop)
    [[ $# -eq 2 ]] || usage
    dir=$(realpath -m "$2")
    stop
    ;;
  *) usage ;;
esac
