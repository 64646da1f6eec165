// MQTT topics, topic filters and payloads as a broker and the host bring
// them to the MQTT transport: a filter's and a topic's levels (tokenize),
// whether the filter holds a wildcard and whether it matches the topic
// (the manager's routing of an arriving message), the arriving message
// turned into a message towards the host by the transport (payload and
// {"mqtt": {"topic": ...}}), and a message of the host of another payload
// kind than bytes refused by the manager before anything is published.
//
// Input: one byte, the filter's length; the filter; one byte, the topic's
// length; the topic; the rest, the payload. Checked: a filter without a
// wildcard matches exactly the topic equal to it; "#" matches every topic
// not starting with "$"; the message towards the host carries the topic and
// the payload as they arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "MQTTManager.h"
#include "MQTTTransport.h"
#include "SdkChainHost.h"
#include "TopicMatch.h"
#include "YamlConfig.h"
#include "connectivity/get.h"

namespace cx = com::tarnwell::connectivity10_11_1;
namespace ts = com::veloq::zavuvivivu::testsupport;
using cx::plugins::mqtt::MQTTManager;
using cx::plugins::mqtt::MQTTTransport;

namespace {

// The host end of the receiving chain: checks what the transport made of
// the arriving message.
class CheckingHost : public cx::HostSide {
 public:
  void sendBatchTowardsHost(cx::Message* start, cx::Message* end) override {
    if (end - start != 1) __builtin_trap();
    const cx::buffer_t& payload = cx::get<const cx::buffer_t&>(start->getPayload());
    if (std::string(reinterpret_cast<const char*>(payload.data()), payload.size()) != expectedPayload) {
      __builtin_trap();
    }
    const cx::map_t& mqtt = cx::get<const cx::map_t&>(start->getMetadataMap().find(cx::data_t("mqtt"))->second);
    if (cx::get<std::string>(mqtt.find(cx::data_t("topic"))->second) != expectedTopic) __builtin_trap();
    ++received;
  }
  std::string expectedTopic;
  std::string expectedPayload;
  int received = 0;
};

// A manager that never connects (its broker is not started) over the
// stand-in host of the transport's own tests (for its status items), and
// one receiving transport of its chain.
struct Receiving {
  Receiving() {
    cx::list_t chain;
    chain.push_back(cx::data_t(cx::map_t{{cx::data_t("hostEnd"), cx::data_t(cx::map_t())}}));
    chain.push_back(cx::data_t(cx::map_t{{cx::data_t("brokerlink"), cx::data_t(cx::map_t())}}));
    chains[cx::data_t("fuzzChain")] = cx::data_t(std::move(chain));
    config = ts::yamlMap("brokerURL: 'tcp://127.0.0.1:1'\nmqttClientId: fuzz\n");
    cx::chainmanagers::ChainManagerConstructorParameters params(config, "fuzzManager", "brokerlink", &chainHost, chains,
                                                                nullptr);
    manager = std::make_unique<MQTTManager>(params);
    cx::chainmanagers::ManagedTransportConstructorParameters transportParams(
        "brokerlink", "fuzzChain", cx::map_t(), &chainHost, "mqtt:fuzz", cx::list_t(), nullptr);
    transport = std::make_unique<MQTTTransport>(transportParams, "fuzz", cx::TOWARDS_HOST, "mqtt:fuzz", manager.get());
    auto checking = std::make_unique<CheckingHost>();
    host = checking.get();
    transport->setNextTowardsHost(std::move(checking));
  }
  ts::StandInEnvironment environment;
  ts::SdkChainHost chainHost{&environment};
  // The manager keeps references to its configuration and definitions.
  cx::map_t config;
  cx::map_t chains;
  std::unique_ptr<MQTTManager> manager;
  std::unique_ptr<MQTTTransport> transport;
  CheckingHost* host;
};

Receiving& receiving() {
  static Receiving* made = new Receiving();
  return *made;
}

void checkMatching(const std::string& filter, const std::string& topic) {
  namespace m = cx::plugins::mqtt;
  const std::vector<std::string> filterLevels = m::tokenize(filter);
  const std::vector<std::string> topicLevels = m::tokenize(topic);
  const bool matched = m::MQTTWildcardMatch(filterLevels, topicLevels);
  if (!m::isTopicFilter(filter) && matched != (filter == topic) && !m::isTopicFilter(topic)) __builtin_trap();
  const bool hidden = !topic.empty() && topic[0] == '$';
  if (m::MQTTWildcardMatch(m::tokenize("#"), topicLevels) == hidden) __builtin_trap();
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  receiving();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::veloq::fuzz::FuzzInput input(data, size);
  const std::string filter = input.text(input.byte());
  const std::string topic = input.text(input.byte());
  const std::string payload = input.rest();
  checkMatching(filter, topic);

  Receiving& r = receiving();
  r.host->expectedTopic = topic.substr(0, topic.find('\0'));
  r.host->expectedPayload = payload;
  r.host->received = 0;
  cx::Message toHost;
  if (!r.transport->toHostMessage(topic, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                                  toHost)) {
    __builtin_trap();
  }
  r.transport->deliverBatchTowardsHost(&toHost, &toHost + 1);
  if (r.host->received != 1) __builtin_trap();

  // A host message whose payload is not bytes is refused before sending.
  cx::Message towards{cx::data_t(payload)};
  try {
    r.manager->deliverMessageTowardsTransport(towards, topic);
    __builtin_trap();
  } catch (const std::exception&) {
    // The manager's error: the message is dropped with it.
  }
  return 0;
}
