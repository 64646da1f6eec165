#!/bin/sh
# A scratch ActiveMQ broker for tests and benchmarks: Debian's broker
# (package activemq) listening on 127.0.0.1:<port>, its data and work files
# under <folder>, in the foreground of this process (exec), so that the
# caller stops it by this process's id. The package's service is not used.
#
#   scripts/activemq-test-broker.sh 41616 /tmp/scratch-broker
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <port> <data folder>" >&2
  exit 2
fi
port=$1
folder=$2
home=/usr/share/activemq
mkdir -p "$folder/data"
exec java -Xmx256m -Dactivemq.home="$home" -Dactivemq.base="$folder" -Dactivemq.conf="$folder" \
  -Dactivemq.data="$folder/data" -jar "$home/bin/activemq.jar" start \
  "broker:(tcp://127.0.0.1:$port)?useJmx=false&persistent=false&brokerName=test&dataDirectory=$folder/data"
