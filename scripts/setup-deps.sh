#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# This is the project's single list of dependencies: add new ones here.
# Only missing packages are installed; runs as root, or through sudo otherwise.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build make pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libvqcommon: code-page conversion and Unicode compare
  libicu-dev
  # libvqclient: selectable process allocators (TBB scalable, jemalloc)
  libtbb-dev libjemalloc-dev
  # libvqclient: decimal64 arithmetic and text, SQLite wrapper; tests only:
  # SQLite's shell, which the tables page's session reads a store file with
  libintelrdfpmath-dev libsqlite3-dev sqlite3
  # libvqclient: YAML configuration files
  libyaml-cpp-dev
  # libvqclient: the POX management documents (libxml2), made pages on the
  # server for browsers (libxslt); JSON management requests (RapidJSON,
  # headers only)
  libxml2-dev libxslt1-dev rapidjson-dev
  # libvqclient: web files served from the embedded resources, taken from
  # these packages at build time
  libjs-jquery libjs-jquery-datatables libjs-edit-area
  fonts-roboto-unhinted fonts-glyphicons-halflings fonts-material-design-icons-iconfont
  # the generator of the embedded web files
  python3
  # tests only: the management pages rendered by a headless browser
  chromium chromium-driver
  # OpenSSL: brokerlink-transport's client-id digest; benchmarks: its digests,
  # the baseline of the engine's own
  libssl-dev
  # libpyhost: CPython 3.11 headers (the library itself is opened at run time;
  # the tests open Debian's libpython3.11)
  python3.11-dev libpython3.11
  # the engine's connectivity host: POCO Crypto keeps OpenSSL initialised;
  # webgate-transport: POCO's HTTP(S) servers, bcrypt through libxcrypt;
  # its tests: curl as the client, htpasswd -B for users files, openssl for
  # a certificate made at test time; libskelder's "tcps" realms use OpenSSL
  # (libssl-dev above) and its tests make certificates with the same tool
  libpoco-dev libcrypt-dev curl apache2-utils openssl
  # the ROZ compiler: ANTLR 3 generates its lexer and parser for the C runtime
  # (patch repairs the tool's C templates at build time); Boost's header
  # libraries; zlib for VIZ packages
  antlr3 libantlr3c-dev patch zlib1g-dev libboost-dev
  # embedded event expressions: ANTLR 2 generates their lexer and parser
  # for its C++ runtime
  antlr libantlr-dev
  # the engine's metrics page: prometheus-cpp's registry and text exposition
  # (libboost-dev above also gives it lexical_cast); tests only: promtool
  # checks the exposition
  prometheus-cpp-dev prometheus
  # fuzzing only (make fuzz): clang 14 with libFuzzer and its sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # benchmarks only: Lua 5.4 (and the CPython above) embedded as the interpreter's baselines
  liblua5.4-dev
  # the native-code back end (engine/native/): LLVM 19 as a shared library,
  # clang 19 for the maths bitcode, the libraries LLVM's CMake package asks
  # for, the system linker and the platform identity of the code cache
  llvm-19-dev clang-19 libzstd-dev libedit-dev binutils lsb-release
  # libjavalink and the Java tests: a JDK's JNI headers and its virtual machine
  openjdk-17-jdk-headless
  # the Java log appender of Java applications: Debian's log4j 2
  liblog4j2-java
  # the engine's JMS transport: Debian's ActiveMQ client and the JMS API;
  # tests and benchmarks only: the broker, started by the tests themselves
  activemq libactivemq-java libgeronimo-jms-1.1-spec-java
  # the linker of every program (much faster than ld.bfd on the test programs)
  lld
  # brokerlink-transport: the MQTT client library (asynchronous, OpenSSL);
  # tests and benchmarks only: a broker and its command-line clients
  libpaho-mqtt-dev mosquitto mosquitto-clients
  # tests and benchmarks only: the Redis cluster that distributed stores are
  # kept in (scripts/redis-cluster.sh starts its own servers; the package's
  # service is never used)
  redis-server redis-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another install (an unattended upgrade, a second build) may hold the
# package manager's lock: wait for it rather than fail.
APT_OPTIONS=(-o DPkg::Lock::Timeout=600)
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" update -qq
"${SUDO[@]}" apt-get "${APT_OPTIONS[@]}" install -y -qq --no-install-recommends "${missing[@]}"
