#!/usr/bin/env bash
# Starts and stops the Redis servers that the distributed stores' tests run
# against, all of them under DIR and on free 127.0.0.1 ports; the system's
# own Redis service is never used.
#
#   redis-cluster.sh start DIR               three cluster masters
#   redis-cluster.sh start --standalone DIR  one server without cluster support
#   redis-cluster.sh start --tls DIR         one such server that speaks TLS only
#   redis-cluster.sh stop DIR                stops what start recorded in DIR
#
# start generates DIR/password (mode 0600, the servers' requirepass and
# masterauth), waits until the cluster reports cluster_state:ok (or the
# server answers), and writes DIR/distmemstore.properties configuring the
# store "s" over the servers, DIR/ports (one port a line) and DIR/pids.
# CLUSTER_PORT, when set, is the first server's port (the others are
# picked), for a caller that must know one of them beforehand. A server
# that ends before it serves (a port it cannot bind) fails start at once
# with Redis's own reason.
# stop ends exactly the recorded processes (and those whose PID files DIR
# holds, of a start that was cut short), waits until they are gone and
# fails if one stays. With --tls the server's certificate (for the address
# 127.0.0.1 alone) is signed by a certificate authority made for DIR, which
# DIR/truststore.p12 holds for Java clients (its password in
# DIR/truststore.password, mode 0600).
set -euo pipefail

usage() {
  echo "usage: $0 start [--standalone|--tls] DIR | stop DIR" >&2
  exit 2
}

# Ports are claimed as the tests' freePort() claims them
# (engine/testsupport/ports/FreePort.h): an exclusive flock on
# $claim_folder/<port>, so that no test running beside this script picks a
# port of its servers before they bind it. The locks' descriptors stay open
# in this script and in the servers, which inherit them, until they end.
claim_folder=/tmp/veloq-test-ports

# Claims port $1: true when this script now holds its lock (descriptor in
# claimed_fd), false when another process holds it.
claim() {
  local file=$claim_folder/$1
  : >>"$file" || return 1
  exec {claimed_fd}<"$file"
  flock -n "$claimed_fd" && return 0
  exec {claimed_fd}<&-
  return 1
}

# Whether every port given can be bound on 127.0.0.1 now.
bindable() {
  python3 - "$@" <<'EOF'
import socket, sys
for port in sys.argv[1:]:
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", int(port)))
        except OSError:
            sys.exit(1)
EOF
}

# Sets port to a claimed port that is free now, with its cluster bus port
# (port + 10000) claimed and free too, both below the range the kernel gives
# the local ends of connections (which no client's connection can take).
pick_port() {
  local low high candidate tries port_fd
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  mkdir -p -m 1777 "$claim_folder"
  for ((tries = 0; tries < 200; tries++)); do
    candidate=$((10000 + ((RANDOM << 15) | RANDOM) % (low - 20000)))
    claim "$candidate" || continue
    port_fd=$claimed_fd
    if claim $((candidate + 10000)); then
      if bindable "$candidate" $((candidate + 10000)); then
        port=$candidate
        return 0
      fi
      exec {claimed_fd}<&-
    fi
    exec {port_fd}<&-
  done
  echo "no free port pair found" >&2
  return 1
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
  local -a tls=()
  if ((with_tls)); then
    tls=(--tls --cacert "$dir/ca.crt")
  fi
  REDISCLI_AUTH="$(cat "$dir/password")" redis-cli --no-auth-warning "${tls[@]}" -h 127.0.0.1 -p "$port" "$@"
}

# A certificate authority of DIR's own and the server's certificate for 127.0.0.1.
make_certificates() {
  (
    umask 077
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=vq-test-ca
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1
    printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
      -extfile server.ext
    head -c 18 /dev/urandom | base64 | tr -d '/+=\n' >truststore.password
    rm -f truststore.p12
    keytool -importcert -noprompt -alias ca -file ca.crt -keystore truststore.p12 -storetype PKCS12 \
      -storepass "$(cat truststore.password)"
  ) >"$dir/certificates.log" 2>&1
}

# Waits until redis-server $1, started in the background, writes its PID
# file $2: false at once when it ends first (a port it cannot bind), or
# when it has written nothing within 10 seconds.
server_started() {
  local pid=$1 file=$2 deadline=$((SECONDS + 10))
  until [[ -s $file ]]; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= deadline)); then
      return 1
    fi
    sleep 0.1
  done
}

# Redis's own reason in its log $1: its last two warnings (the failure and
# its consequence, as "...: bind: Address already in use; Failed listening
# on port ..., aborting."), without the process, role and time in front
# nor the banner of its start; empty when there is none.
server_error() {
  sed -n -e '/# Redis version=/d' -e '/# Configuration loaded/d' -e 's/^[0-9]*:[A-Z] [^#]* # \(Warning: \)\{0,1\}//p' \
    "$1" 2>/dev/null | tail -n 2 | paste -s -d ';' | sed 's/;/; /g'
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
  local pid file
  local -a pids=()
  # A start cut short (Ctrl-C) may have left a server that wrote its PID
  # file before start recorded it.
  if [[ -f $dir/pids ]]; then
    mapfile -t pids <"$dir/pids"
  fi
  for file in "$dir"/node-*/redis.pid; do
    [[ -s $file ]] && pids+=("$(cat "$file")")
  done
  ((${#pids[@]} > 0)) || return 0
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
  rm -f "$dir/pids" "$dir"/node-*/redis.pid
}

start() {
  local standalone=$1 count=3
  if ((standalone)); then
    count=1
  fi
  if [[ -f $dir/pids ]]; then
    stop
  fi
  mkdir -p "$dir"
  rm -rf "$dir"/node-*
  if ((with_tls)); then
    make_certificates || {
      echo "making the certificates failed (see $dir/certificates.log)" >&2
      return 1
    }
  fi
  (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '/+=\n' >"$dir/password")
  ports=()
  : >"$dir/pids"
  local i port node
  for ((i = 0; i < count; i++)); do
    if ((i == 0)) && [[ -n ${CLUSTER_PORT:-} ]]; then
      port=$CLUSTER_PORT
    else
      pick_port
    fi
    node=$dir/node-$i
    mkdir -p "$node"
    # The configuration holds the password: only its owner reads it.
    (
      umask 077
      {
        if ((with_tls)); then
          echo "port 0"
          echo "tls-port $port"
          echo "tls-cert-file $dir/server.crt"
          echo "tls-key-file $dir/server.key"
          echo "tls-ca-cert-file $dir/ca.crt"
          echo "tls-auth-clients no"
        else
          echo "port $port"
        fi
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
    # Not daemonized here (the configuration, which a caller may start the
    # node from again, says daemonize), so that a server that ends before it
    # serves is seen at once; in a session of its own as a daemon is, so
    # that a Ctrl-C meant for the caller's foreground is not its.
    setsid redis-server "$node/redis.conf" --daemonize no </dev/null >"$node/redis.out" 2>&1 &
    server_started $! "$node/redis.pid" || {
      local reason
      reason=$(server_error "$node/redis.log")
      echo "redis-server on port $port did not start${reason:+: $reason} (see $node/redis.log)" >&2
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
    if ((with_tls)); then
      echo "store.s.tls=true"
    fi
  } >"$dir/distmemstore.properties"
}

case ${1:-} in
  start)
    standalone=0
    with_tls=0
    case ${2:-} in
      --standalone) standalone=1 && shift ;;
      --tls) standalone=1 && with_tls=1 && shift ;;
    esac
    [[ $# -eq 2 ]] || usage
    dir=$(realpath -m "$2")
    start "$standalone"
    ;;
  stop)
    with_tls=0
    [[ $# -eq 2 ]] || usage
    dir=$(realpath -m "$2")
    stop
    ;;
  *) usage ;;
esac
