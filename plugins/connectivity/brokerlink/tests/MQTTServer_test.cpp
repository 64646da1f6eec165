// The zavuvivivu server as a whole relaying MQTT messages, against a
// mosquitto of the test's own on loopback: the manager's library loaded as
// a server's configuration loads it, one chain per topic through the SDK
// test library's buffer-event codec, and a monitor that sends every Note it
// gets from "mqtt:bench/in" on to bench/out. Rounds far larger than every
// queue on the way (the context's, the manager's batch towards the host,
// its window of outstanding sends) arrive at once, several in a row on one
// server, and every message comes back, by number and in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "MQTTManager.h"
#include "MosquittoBroker.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/ChildProcess.h"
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

std::string relayConfig(const MosquittoBroker& broker, const RelayCase& c) {
  const std::string url = "brokerURL: '" + broker.plainURL() + "'";
  return "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/relay.mon\n"
         "chainLinkPlugins:\n"
         "  events: {" + testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS) + ", class: BufferEventCodec}\n"
         "  mqtt: {" + testsupport::pluginLibraryEntry(VQ_PLUGIN_LIBRARY) + ", class: MQTTManager}\n"
         "dynamicChains:\n"
         "  perTopic:\n"
         "    - veloq.eventMap: {defaultEventType: Note}\n"
         "    - events: {bodyField: n}\n"
         "    - mqtt\n"
         "dynamicChainManagers:\n"
         "  m: {transport: mqtt, managerConfig: {" + url + "}}\n" +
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

}  // namespace
}  // namespace com::veloq::zavuvivivu
