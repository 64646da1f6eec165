// The zavuvivivu server as a whole relaying MQTT messages, against a
// mosquitto of the test's own on loopback: the manager's library loaded as
// a server's configuration loads it, one chain per topic through the SDK
// test library's buffer-event codec, and a monitor that sends every Note it
// gets from "mqtt:bench/in" on to bench/out. Rounds far larger than every
// queue on the way (the context's, the manager's batch towards the host,
// its window of outstanding sends) arrive at once, several in a row on one
// server, and every message comes back, by number and in order. Bursts
// far past the manager's bound into a monitor kept busy leave the server's
// memory within the bound and its slack, every message is either taken or
// counted as dropped, the drop count is written without another message
// to prompt it, and the drained backlog's memory goes back to the system.
// A stop beside a broker that has stalled with sends queued to it ends
// within the stop's time-out, and so does one during a persistent
// server's recovery whose flush sends into such a broker.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "MQTTManager.h"
#include "MosquittoBroker.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::plugins::mqtt::MQTTManager;
using testsupport::ChildProcess;
using testsupport::MosquittoBroker;

constexpr int kServerTimeoutMs = 60000;
// Small, so that a round a few seconds long still fills it many times over.
constexpr int kInputQueueSize = 1000;
// Twice what the context's queue, the manager's largest batch towards the
// host and its window of outstanding sends hold together.
constexpr int kRound =
    2 * (kInputQueueSize + static_cast<int>(MQTTManager::kMaxBatchTowardsHost) + MQTTManager::kMaxOutstandingSends);
constexpr int kRounds = 4;

// How the relay reaches the broker: through one manager both ways, or with
// a second manager (a connection of its own) for what goes out.
struct RelayCase {
  const char* name;
  // The channel prefix of a second manager that publishes, empty for none.
  std::string outPrefix;
  std::string outChannel() const { return (outPrefix.empty() ? "mqtt:" : outPrefix) + "bench/out"; }
};

class MQTTServerRelayTest : public ::testing::TestWithParam<RelayCase> {};

std::string relayMonitor(const std::string& outChannel) {
  return "event Note { string n; }\n"
         "monitor Relay {\n"
         "  import \"ChainLinkPlugin\" as chains;\n"
         "  action onload() {\n"
         "    monitor.subscribe(\"mqtt:bench/in\");\n"
         "    on all Note() as note { send note to \"" + outChannel + "\"; }\n"
         "    chains.onApplicationInitialized();\n"
         "  }\n"
         "}\n";
}

// A server that injects monitor and keeps one chain a topic of broker's,
// Note events with their body in field n, under the manager m.
std::string chainsConfig(const MosquittoBroker& broker, const std::string& monitor) {
  return "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/" + monitor + "\n"
         "chainLinkPlugins:\n"
         "  events: {" + testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS) + ", class: BufferEventCodec}\n"
         "  mqtt: {" + testsupport::pluginLibraryEntry(VQ_PLUGIN_LIBRARY) + ", class: MQTTManager}\n"
         "dynamicChains:\n"
         "  perTopic:\n"
         "    - veloq.eventMap: {defaultEventType: Note}\n"
         "    - events: {bodyField: n}\n"
         "    - mqtt\n"
         "dynamicChainManagers:\n"
         "  m: {transport: mqtt, managerConfig: {brokerURL: '" + broker.plainURL() + "'}}\n";
}

std::string relayConfig(const MosquittoBroker& broker, const RelayCase& c) {
  const std::string url = "brokerURL: '" + broker.plainURL() + "'";
  return chainsConfig(broker, "relay.mon") +
         (c.outPrefix.empty()
              ? std::string()
              : "  out: {transport: mqtt, managerConfig: {" + url + ", channelPrefix: '" + c.outPrefix + "'}}\n");
}

// The payloads that reached bench/out, probes left out.
std::vector<std::string> numbersIn(MosquittoBroker::Subscriber& out) {
  std::vector<std::string> numbers;
  for (const std::string& line : out.messages()) {
    const std::string payload = line.substr(line.find(' ') + 1);
    if (payload != "probe") numbers.push_back(payload);
  }
  return numbers;
}

TEST_P(MQTTServerRelayTest, EveryMessageOfRoundsPastEveryQueueComesBackInOrder) {
  const RelayCase& c = GetParam();
  MosquittoBroker broker(MosquittoBroker::kQuiet);
  testsupport::ScratchDirectory dir("mqttrelay");
  std::ofstream(dir.path() + "/relay.mon") << relayMonitor(c.outChannel());
  std::ofstream(dir.path() + "/config.yaml") << relayConfig(broker, c);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", dir.path() + "/config.yaml", "-p", std::to_string(testsupport::freePort()),
                       "--inputQueueSize", std::to_string(kInputQueueSize)},
                      {"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY});
  ASSERT_TRUE(server.waitForLine(", running", kServerTimeoutMs)) << server.all();
  {
    // QoS 0: what is published before the relay has subscribed is lost, so
    // a probe is repeated until one comes back.
    MosquittoBroker::Subscriber probes(broker, "bench/out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerTimeoutMs);
    do {
      broker.publish("bench/in", "probe");
    } while (!probes.waitFor(1, 200) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(probes.waitFor(1, 0)) << server.all();
  }
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> sent;
    for (int i = 0; i < kRound; ++i) sent.push_back(std::to_string(round * kRound + i));
    MosquittoBroker::Subscriber out(broker, "bench/out");
    // The round reaches the server at once: published while the server is
    // stopped, it waits at the broker and in the connection's buffers, and
    // the server's client library reads it as fast as it can once resumed.
    server.signal(SIGSTOP);
    broker.publishLines("bench/in", sent);
    server.signal(SIGCONT);
    const bool all = out.waitFor(sent.size(), kServerTimeoutMs);
    std::vector<std::string> back = numbersIn(out);
    ASSERT_TRUE(all) << "round " << round << ": " << back.size() << " of " << sent.size() << " came back\n"
                     << server.all();
    EXPECT_EQ(back, sent) << "round " << round;
  }
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kServerTimeoutMs), 0) << server.all();
}

INSTANTIATE_TEST_SUITE_P(Relays, MQTTServerRelayTest,
                         ::testing::Values(RelayCase{"OneManager", ""}, RelayCase{"AManagerForWhatGoesOut", "out:"}),
                         [](const ::testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.name); });

// ---- Memory under bursts past the bound ----

// A figure of /proc/<pid>/status in bytes ("VmHWM", "VmRSS"), 0 when absent.
size_t statusBytes(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// Starts the process's peak of resident memory afresh at what it holds now.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// One burst: count messages of payload bytes each, into a monitor that
// spends spinMicros on each, with the manager's bound at bound bytes.
struct BurstCase {
  const char* name;
  size_t payload;
  size_t count;
  int spinMicros;
  size_t bound;
  // What the server may grow by past the bound (see docs/mqtt.md).
  size_t slack;
  // Without the engine's object pools (VQ_OBJECTPOOL_DISABLED=1).
  bool withoutObjectPools = false;
};

void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.name; }

class MQTTServerBurstTest : public ::testing::TestWithParam<BurstCase> {};

// What the server may still hold above its start once a burst has drained
// and its memory has been given back (see docs/mqtt.md).
constexpr size_t kReturnedSlack = size_t{24} << 20;

// A monitor kept busy: each Note costs it spinMicros of its context's
// time. A probe is answered on mem/out. A Note's body starts with its
// number in the burst: where one or more were not taken, the monitor
// prints "missed <first> <taken>", the first it did not take and the one it
// took next. A marker "end<k>" is answered with "end<k> taken <count> next
// <number>": how many Notes it took and the number it waits for next.
std::string busyMonitor(int spinMicros) {
  return "event Note { string n; }\n"
         "monitor Busy {\n"
         "  import \"ChainLinkPlugin\" as chains;\n"
         "  import \"ChronoPlugin\" as chrono;\n"
         "  integer taken := 0;\n"
         "  integer next := 0;\n"
         "  action onload() {\n"
         "    monitor.subscribe(\"mqtt:mem/in\");\n"
         "    on all Note() as note {\n"
         "      if note.n = \"probe\" {\n"
         "        send note to \"mqtt:mem/out\";\n"
         "      } else {\n"
         "        if note.n.find(\"end\") = 0 {\n"
         "          print note.n + \" taken \" + taken.toString() + \" next \" + next.toString();\n"
         "        } else {\n"
         "          taken := taken + 1;\n"
         "          integer number := note.n.toInteger();\n"
         "          if number != next {\n"
         "            print \"missed \" + next.toString() + \" \" + number.toString();\n"
         "          }\n"
         "          next := number + 1;\n"
         "          float until := chrono.getMicroTime() + " + std::to_string(spinMicros) + ".0 / 1000000.0;\n"
         "          while chrono.getMicroTime() < until { }\n"
         "        }\n"
         "      }\n"
         "    }\n"
         "    chains.onApplicationInitialized();\n"
         "  }\n"
         "}\n";
}

std::string burstConfig(const MosquittoBroker& broker) { return chainsConfig(broker, "busy.mon"); }

// The numbers that pattern's groups catch in each of the server's lines it
// matches, a line's in the order of the groups.
std::vector<std::vector<uint64_t>> figuresIn(ChildProcess& server, const std::regex& pattern) {
  std::vector<std::vector<uint64_t>> figures;
  for (const std::string& line : server.lines()) {
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) continue;
    std::vector<uint64_t>& numbers = figures.emplace_back();
    for (size_t group = 1; group < match.size(); ++group) numbers.push_back(std::stoull(match[group]));
  }
  return figures;
}

// The sum of the numbers of the server's "Dropped N messages" lines.
uint64_t droppedIn(ChildProcess& server) {
  static const std::regex dropped("Dropped ([0-9]+) messages from the broker");
  uint64_t sum = 0;
  for (const std::vector<uint64_t>& line : figuresIn(server, dropped)) sum += line[0];
  return sum;
}

// The answer to a marker "end<marker>".
struct MarkerAnswer {
  uint64_t marker;
  uint64_t taken;
  uint64_t next;
};

std::vector<MarkerAnswer> markerAnswers(ChildProcess& server) {
  static const std::regex answer("end([0-9]+) taken ([0-9]+) next ([0-9]+)");
  std::vector<MarkerAnswer> answers;
  for (const std::vector<uint64_t>& line : figuresIn(server, answer)) answers.push_back({line[0], line[1], line[2]});
  return answers;
}

// The numbers first up to end (not included).
struct NumberRange {
  uint64_t first;
  uint64_t end;
};

// What the monitor's "missed" lines say it did not take.
std::vector<NumberRange> missedRanges(ChildProcess& server) {
  static const std::regex missed("missed ([0-9]+) ([0-9]+)");
  std::vector<NumberRange> ranges;
  for (const std::vector<uint64_t>& line : figuresIn(server, missed)) ranges.push_back({line[0], line[1]});
  return ranges;
}

// The first ranges as "a-b" (b included) and how many there are.
std::string describe(const std::vector<NumberRange>& ranges) {
  std::ostringstream text;
  for (size_t i = 0; i < ranges.size() && i < 10; ++i) text << ranges[i].first << "-" << ranges[i].end - 1 << " ";
  text << "(" << ranges.size() << " ranges)";
  return text.str();
}

TEST_P(MQTTServerBurstTest, TheServerStaysWithinTheBoundAndEveryMessageIsTakenOrCountedDropped) {
  const BurstCase& c = GetParam();
  MosquittoBroker broker(MosquittoBroker::kQuiet);
  testsupport::ScratchDirectory dir("mqttburst");
  std::ofstream(dir.path() + "/busy.mon") << busyMonitor(c.spinMicros);
  std::ofstream(dir.path() + "/config.yaml") << burstConfig(broker);
  std::vector<std::string> environment{"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY,
                                       "VQ_MQTT_MAX_HELD_BYTES=" + std::to_string(c.bound)};
  if (c.withoutObjectPools) environment.push_back("VQ_OBJECTPOOL_DISABLED=1");
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", dir.path() + "/config.yaml", "-p", std::to_string(testsupport::freePort())},
                      environment);
  ASSERT_TRUE(server.waitForLine(", running", kServerTimeoutMs)) << server.all();
  {
    // QoS 0: a probe is repeated until one comes back.
    MosquittoBroker::Subscriber probes(broker, "mem/out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerTimeoutMs);
    do {
      broker.publish("mem/in", "probe");
    } while (!probes.waitFor(1, 200) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(probes.waitFor(1, 0)) << server.all();
  }
  // Distinct payloads of the case's size, none holding a line feed.
  std::vector<std::string> burst;
  burst.reserve(c.count);
  for (size_t i = 0; i < c.count; ++i) {
    std::string payload = std::to_string(i);
    payload.resize(c.payload, 'x');
    burst.push_back(std::move(payload));
  }
  const size_t base = statusBytes(server.pid(), "VmRSS");
  resetPeak(server.pid());
  broker.publishLines("mem/in", burst);
  // The drops are counted once the host is back under half the bound, with
  // no new message to prompt the line.
  if (!kSanitized) {
    ASSERT_TRUE(server.waitForLine("Dropped ", 3 * kServerTimeoutMs)) << server.all();
  }
  // Markers on the burst's topic, each sent once the one before was
  // answered (or lost: a marker may be dropped as the burst's messages are,
  // and another is sent). The burst has been taken once the last marker
  // sent is answered with the count of the answer before it: no Note came
  // between them. None is then on its way, and every earlier marker that
  // was not answered was dropped.
  uint64_t markers = 0;
  std::vector<MarkerAnswer> seen;
  auto answeredLast = [&] { return !seen.empty() && seen.back().marker + 1 == markers; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kServerTimeoutMs);
  while (!answeredLast() || seen.size() < 2 || seen[seen.size() - 1].taken != seen[seen.size() - 2].taken) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the monitor did not catch up\n" << server.all();
    broker.publish("mem/in", "end" + std::to_string(markers++));
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!answeredLast() && std::chrono::steady_clock::now() < patience) {
      server.waitForLine(" taken ", 100, server.lines().size());
      seen = markerAnswers(server);
    }
  }
  const uint64_t taken = seen.back().taken;
  // What the monitor did not take, by number, and the markers dropped: the
  // server's "Dropped" lines count them all, written once the dropping has
  // ended, with no message or stop to prompt them.
  std::vector<NumberRange> missed = missedRanges(server);
  if (seen.back().next < c.count) missed.push_back({seen.back().next, c.count});
  uint64_t missing = 0;
  for (const NumberRange& range : missed) missing += range.end - range.first;
  const uint64_t markersDropped = markers - seen.size();
  EXPECT_EQ(taken + missing, c.count) << "the monitor took a number twice or out of order";
  EXPECT_TRUE(testsupport::eventually([&] { return droppedIn(server) == missing + markersDropped; },
                                      std::chrono::milliseconds(kServerTimeoutMs)))
      << "the server counted " << droppedIn(server) << " dropped; not taken: " << describe(missed) << " and "
      << markersDropped << " of " << markers << " markers\n"
      << server.all();
  const size_t peak = statusBytes(server.pid(), "VmHWM");
  // Once the host has drained too, the memory goes back to the system,
  // with no new message to prompt it.
  const bool returned = kSanitized || testsupport::eventually(
      [&] { return statusBytes(server.pid(), "VmRSS") <= base + kReturnedSlack; }, std::chrono::seconds(20));
  const size_t after = statusBytes(server.pid(), "VmRSS");
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kServerTimeoutMs), 0) << server.all();
  // A sanitizer's shadow memory grows with the process's, and a sanitized
  // server reads the broker too slowly to fall behind: the figures are the
  // plain build's.
  if (kSanitized) return;
  EXPECT_GT(missing, 0u) << "the burst did not pass the bound";
  const size_t grown = peak > base ? peak - base : 0;
  EXPECT_LE(grown, c.bound + c.slack) << "grew " << (grown >> 20) << " MiB against a bound of " << (c.bound >> 20)
                                      << " MiB and a slack of " << (c.slack >> 20) << " MiB";
  RecordProperty("grownBytes", std::to_string(grown));
  RecordProperty("keptBytes", std::to_string(after > base ? after - base : 0));
  EXPECT_TRUE(returned) << "kept " << ((after > base ? after - base : 0) >> 20) << " MiB after the backlog drained\n"
                        << server.all();
}

constexpr size_t kMiB = size_t{1} << 20;

INSTANTIATE_TEST_SUITE_P(
    Sizes, MQTTServerBurstTest,
    ::testing::Values(BurstCase{"TenBytes", 10, 400000, 20, 8 * kMiB, 16 * kMiB},
                      BurstCase{"OneKilobyte", 1000, 100000, 200, 32 * kMiB, 32 * kMiB},
                      BurstCase{"OneMebibyte", kMiB, 160, 20000, 32 * kMiB, 32 * kMiB},
                      BurstCase{"OneKilobyteWithoutObjectPools", 1000, 100000, 200, 32 * kMiB, 32 * kMiB, true},
                      BurstCase{"OneKilobyteDefaultBound", 1000, 1000000, 200, 256 * kMiB, 32 * kMiB},
                      BurstCase{"OneMebibyteDefaultBound", kMiB, 1000, 20000, 256 * kMiB, 32 * kMiB}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

// ---- A stop beside a stalled broker ----

// A monitor that sends Notes of ten kilobytes to "mqtt:stall/out" on a
// timer, far faster than a stalled broker takes them. The manager's window
// of sends (1,000 of them) is then ten megabytes, more than the connection
// to a stalled broker takes (Linux grows a send buffer to 4 MiB by
// default). With Notes of a kilobyte the whole window could fit in the
// connection, which then took the disconnection too: the stall held no
// stop, and the test failed (one run in three on two cores).
std::string floodMonitor() {
  return "event Note { string n; }\n"
         "monitor Flood {\n"
         "  action onload() {\n"
         "    string pad := \"" + std::string(10000, 'x') + "\";\n"
         "    on all wait(0.01) {\n"
         "      integer i := 0;\n"
         "      while i < 200 { send Note(pad) to \"mqtt:stall/out\"; i := i + 1; }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

// The most bytes that a connection to port on 127.0.0.1 holds sent and
// not yet taken by its peer (the Send-Q of /proc/net/tcp), 0 for none.
size_t unsentBytesTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  size_t most = 0;
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (remote.size() < 5 || std::stoi(remote.substr(remote.size() - 4), nullptr, 16) != port) continue;
    most = std::max<size_t>(most, std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
  }
  return most;
}

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// A stop while the broker has stalled (SIGSTOP) with the manager's window
// of sends queued to it: the broker answers neither those nor the
// disconnection, and the wait for its answer ends 2 s before the stop's
// time-out, which a WARN line says; the stop ends with status 0 within the
// time-out. The wait held the stop for 10 s whatever the time-out, so a
// time-out of 10 s or less ended the server at the watchdog, status 1.
TEST(MQTTServerStopTest, AStopBesideABrokerStalledWithSendsQueuedEndsWithinItsTimeOut) {
  constexpr int kShutdownTimeoutSecs = 8;
  MosquittoBroker broker(MosquittoBroker::kQuiet);
  testsupport::ScratchDirectory dir("mqttstall");
  std::ofstream(dir.path() + "/flood.mon") << floodMonitor();
  std::ofstream(dir.path() + "/config.yaml") << chainsConfig(broker, "flood.mon");
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      {"--config", dir.path() + "/config.yaml", "-p", std::to_string(testsupport::freePort()),
                       "--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs), "-v", "connectivity=DEBUG"},
                      {"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY});
  ASSERT_TRUE(server.waitForLine(", running", kServerTimeoutMs)) << server.all();
  ASSERT_TRUE(server.waitForLine("Connected to broker", kServerTimeoutMs)) << server.all();
  broker.pause();
  // The broker reads nothing: what the server sends piles up in the
  // connection (on loopback a reading peer takes it at once) until the
  // socket takes no more, though the monitor sends on: then the client
  // library holds what it could not write, and the disconnection queues
  // behind it.
  const int port = portOf(broker.plainURL());
  size_t unsent = 0;
  auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        const size_t now = unsentBytesTo(port);
        if (now != unsent) {
          unsent = now;
          changed = std::chrono::steady_clock::now();
        }
        return unsent >= (size_t{1} << 20) && std::chrono::steady_clock::now() - changed > std::chrono::milliseconds(500);
      },
      std::chrono::milliseconds(kServerTimeoutMs)))
      << unsent << " bytes unsent\n" << server.all();
  const auto stopped = std::chrono::steady_clock::now();
  server.signal(SIGINT);
  const int status = server.waitForExit(kServerTimeoutMs);
  const auto took = std::chrono::steady_clock::now() - stopped;
  broker.resume();
  EXPECT_EQ(status, 0) << server.all();
  EXPECT_LT(took, std::chrono::seconds(kShutdownTimeoutSecs))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
      << server.all();
  const int at = server.find("Broker \"" + broker.plainURL() + "\" did not answer the disconnection within ");
  ASSERT_GE(at, 0) << server.all();
  const std::string said = server.lines()[static_cast<size_t>(at)];
  std::smatch dropped;
  ASSERT_TRUE(std::regex_search(said, dropped, std::regex(R"(\(what the stop had left of its time-out\):.* the (\d+) messages)")))
      << server.all();
  EXPECT_GT(std::stoi(dropped[1]), 0) << said;
}

// A stop during a persistent server's recovery, whose flush waits for a
// monitor whose send waits on a broker that takes nothing (stalled before
// the restart, so the manager never connects): the send gives way to the
// stop as a send of a running server does, the flush ends at its pass and
// the stop ends with status 0 within its time-out. The send waited for the
// manager's shutdown, which only comes after the recovery, so the watchdog
// ended the process, status 1.
TEST(MQTTServerStopTest, AStopDuringARecoveryWhoseFlushSendsIntoAStalledBrokerEndsWithinItsTimeOut) {
  constexpr int kShutdownTimeoutSecs = 8;
  MosquittoBroker broker(MosquittoBroker::kQuiet);
  testsupport::ScratchDirectory dir("mqttrecover");
  std::ofstream(dir.path() + "/burst.mon") << "event Note { string n; }\n"
                                              "monitor Burst {\n"
                                              "  import \"ChainLinkPlugin\" as chains;\n"
                                              "  action onload() {\n"
                                              "    chains.onApplicationInitialized();\n"
                                              "    print \"sending\";\n"
                                              "    integer i := 0;\n"
                                              "    while i < 30000 { send Note(i.toString()) to \"mqtt:stall/out\"; i := i + 1; }\n"
                                              "    print \"Burst sent \" + i.toString();\n"
                                              "    on all Note() { }\n"
                                              "  }\n"
                                              "}\n";
  std::ofstream(dir.path() + "/config.yaml") << chainsConfig(broker, "burst.mon");
  const std::vector<std::string> args = {"--config", dir.path() + "/config.yaml", "-p",
                                         std::to_string(testsupport::freePort()), "-P",
                                         "-PstoreLocation=" + dir.path() + "/store.db", "--shutdownTimeoutSecs",
                                         std::to_string(kShutdownTimeoutSecs), "-v", "connectivity=DEBUG"};
  const std::vector<std::string> environment = {"LD_LIBRARY_PATH=" VQ_CHAINLINK_PLUGIN_DIRECTORY};
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, args, environment);
    ASSERT_TRUE(first.waitForLine(", running", kServerTimeoutMs)) << first.all();
    ASSERT_TRUE(first.waitForLine("Burst sent 30000", kServerTimeoutMs)) << first.all();
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kServerTimeoutMs), 0) << first.all();
  }
  broker.pause();
  ChildProcess restarted(VQ_ZAVUVIVIVU_PATH, args, environment);
  ASSERT_TRUE(restarted.waitForLine("Client is not connected to the broker, waiting before trying to send",
                                    kServerTimeoutMs))
      << restarted.all();
  const auto stopped = std::chrono::steady_clock::now();
  restarted.signal(SIGTERM);
  const int status = restarted.waitForExit(kServerTimeoutMs);
  const auto took = std::chrono::steady_clock::now() - stopped;
  broker.resume();
  EXPECT_EQ(status, 0) << restarted.all();
  EXPECT_LT(took, std::chrono::seconds(kShutdownTimeoutSecs))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
      << restarted.all();
  EXPECT_GE(restarted.find("The stop cut the recovery short in step "), 0) << restarted.all();
  EXPECT_EQ(restarted.find("Shutdown timeout"), -1) << restarted.all();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
