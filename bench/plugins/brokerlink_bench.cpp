// The MQTT transport against the client library's own use, in the same run,
// with a mosquitto broker started on 127.0.0.1 by the benchmark:
// - BM_Brokerlink_Publish against BM_Paho_Publish: buffers published
//   through a ToMQTT chain's transport, and by a hand-written Paho
//   publisher, each until a Paho subscriber has counted all of them;
// - BM_Brokerlink_Receive against BM_Paho_Receive: publications of one
//   Paho publisher counted behind a FromMQTT chain's transport, and by a
//   Paho subscriber of the same topic;
// - BM_Brokerlink_Route against BM_StringView_Route: topics matched against
//   100 filters through tokenize and MQTTWildcardMatch, and by a level match
//   over std::string_view written for the purpose.
// The chains run over the SDK's stand-in host, which hands the received
// messages to a counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../PahoBenchClient.h"
#include "MQTTManager.h"
#include "MQTTTransport.h"
#include "MosquittoBroker.h"
#include "PluginLogScope.h"
#include "SdkChainHost.h"
#include "TopicMatch.h"
#include "YamlConfig.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace mqtt = cx::plugins::mqtt;
namespace bench = com::veloq::zavuvivivu::bench;
namespace testsupport = com::veloq::zavuvivivu::testsupport;
using com::veloq::zavuvivivu::testsupport::MosquittoBroker;
using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using com::veloq::zavuvivivu::testsupport::SdkChainHost;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;

constexpr int kMessages = 20000;
constexpr size_t kPayloadBytes = 64;

// Stopped, by its process id, when the program ends.
MosquittoBroker& broker() {
  static MosquittoBroker running;
  return running;
}

void waitUntil(const std::atomic<int>& count, int target) {
  if (!bench::waitForCount(count, target)) throw std::runtime_error("messages went missing");
}

// A plain Paho client on the broker's anonymous port.
struct PahoClient : bench::PahoBenchClient {
  explicit PahoClient(const std::string& id, const std::string& subscribeTo = "")
      : PahoBenchClient(broker().plainURL(), id, subscribeTo) {}
};

class CountingHostSide : public cx::HostSide {
 public:
  explicit CountingHostSide(std::atomic<int>& count) : count_(count) {}
  void sendBatchTowardsHost(cx::Message* start, cx::Message* end) override { count_.fetch_add(int(end - start)); }

 private:
  std::atomic<int>& count_;
};

// A started manager over the stand-in host, with what its receiving
// transports hand to the host counted.
struct Manager {
  explicit Manager(const std::string& name) {
    host.makeTransport = [this](void* factory, const std::string& chainId, const cx::map_t& config,
                                const std::string& defaultChannel, const cx::list_t& subscribe,
                                void* chain) -> void* {
      cx::chainmanagers::ManagedTransportConstructorParameters p("brokerlink", chainId, config, &host, defaultChannel,
                                                                 subscribe, chain);
      auto* made = (*static_cast<cx::chainmanagers::ChainManagerHost<mqtt::MQTTTransport>::TransportFactory*>(factory))(p);
      made->setNextTowardsHost(std::make_unique<CountingHostSide>(received));
      return made;
    };
    host.onStart = [](void* t) { static_cast<mqtt::MQTTTransport*>(t)->start(); };
    host.onDestroy = [](void* t) {
      static_cast<mqtt::MQTTTransport*>(t)->shutdown();
      delete static_cast<mqtt::MQTTTransport*>(t);
    };
    cx::map_t config = testsupport::yamlMap("{brokerURL: '" + broker().plainURL() + "'}");
    cx::map_t definitions = testsupport::yamlMap("{d: [{codec: {}}, {brokerlink: {}}]}");
    manager = std::make_unique<mqtt::MQTTManager>(
        cx::chainmanagers::ChainManagerConstructorParameters(config, name, "brokerlink", &host, definitions, nullptr));
    manager->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!manager->isConnected()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no connection");
      std::this_thread::yield();
    }
  }
  ~Manager() { manager->shutdown(); }

  mqtt::MQTTTransport* transport(const std::string& chainId) {
    auto* made = dynamic_cast<cx::TransportCMarker*>(host.getChainById(chainId)->getTransport().get());
    return static_cast<mqtt::MQTTTransport*>(made->pluginObject());
  }

  PluginLogScope log{TRW_LOG_INFO};
  StandInEnvironment environment;
  SdkChainHost host{&environment};
  std::atomic<int> received{0};
  std::unique_ptr<mqtt::MQTTManager> manager;
};

const std::string kPayload(kPayloadBytes, 'x');

// Each iteration: kMessages sends, then the wait until count has grown by
// as many.
template <typename Send>
void countedBatches(benchmark::State& state, const std::atomic<int>& count, Send send) {
  for (auto _ : state) {
    const int target = count.load() + kMessages;
    for (int i = 0; i < kMessages; ++i) send();
    waitUntil(count, target);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Brokerlink_Publish(benchmark::State& state) {
  Manager m("pub");
  m.host.announceChannel("mqtt:bench/pub", true);
  mqtt::MQTTTransport* to = m.transport("pub-ToMQTT[bench/pub]");
  PahoClient subscriber("bench-sub-1", "bench/pub");
  countedBatches(state, subscriber.received, [to] {
    cx::Message message(cx::data_t(cx::buffer_t(kPayload.data(), kPayload.size())));
    to->sendBatchTowardsTransport(&message, &message + 1);
  });
}
BENCHMARK(BM_Brokerlink_Publish)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_Paho_Publish(benchmark::State& state) {
  PahoClient publisher("bench-pub-2");
  PahoClient subscriber("bench-sub-2", "bench/paho");
  countedBatches(state, subscriber.received, [&publisher] {
    // The transport's message holds a copy of the payload; so does this.
    std::string payload(kPayload);
    publisher.publish("bench/paho", payload);
  });
}
BENCHMARK(BM_Paho_Publish)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_Brokerlink_Receive(benchmark::State& state) {
  Manager m("sub");
  m.host.announceChannel("mqtt:bench/recv", false);
  m.transport("sub-FromMQTT[bench/recv]")->hostReady();
  PahoClient publisher("bench-pub-3");
  countedBatches(state, m.received, [&publisher] { publisher.publish("bench/recv", kPayload); });
}
BENCHMARK(BM_Brokerlink_Receive)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_Paho_Receive(benchmark::State& state) {
  PahoClient subscriber("bench-sub-4", "bench/recv2");
  PahoClient publisher("bench-pub-4");
  countedBatches(state, subscriber.received, [&publisher] { publisher.publish("bench/recv2", kPayload); });
}
BENCHMARK(BM_Paho_Receive)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// ---- Routing ----

constexpr int kTopics = 1000000;
constexpr int kFilters = 100;

struct RoutingData {
  RoutingData() {
    for (int i = 0; i < kFilters; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 4) {
        case 0: filters.push_back("plant" + n + "/+/temp"); break;
        case 1: filters.push_back("plant" + n + "/#"); break;
        case 2: filters.push_back("+/line" + n + "/+"); break;
        default: filters.push_back("site/plant" + n + "/line/+/temp"); break;
      }
    }
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(i % 150);
      topics.push_back(i % 2 == 0 ? "plant" + n + "/line" + std::to_string(i % 7) + "/temp"
                                  : "site/plant" + n + "/line/" + std::to_string(i) + "/temp");
    }
  }
  std::vector<std::string> filters;
  std::vector<std::string> topics;
};

const RoutingData& routing() {
  static RoutingData data;
  return data;
}

void BM_Brokerlink_Route(benchmark::State& state) {
  const RoutingData& data = routing();
  std::vector<std::vector<std::string>> filterLevels;
  for (const std::string& f : data.filters) filterLevels.push_back(mqtt::tokenize(f));
  for (auto _ : state) {
    long matches = 0;
    for (int i = 0; i < kTopics; ++i) {
      const std::vector<std::string> levels = mqtt::tokenize(data.topics[i % data.topics.size()]);
      for (const auto& filter : filterLevels) matches += mqtt::MQTTWildcardMatch(filter, levels) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * kTopics);
}
BENCHMARK(BM_Brokerlink_Route)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The baseline: the filter and the topic walked level by level in place.
bool levelMatch(std::string_view filter, std::string_view topic) {
  if (!filter.empty() && (filter[0] == '#' || filter[0] == '+') && !topic.empty() && topic[0] == '$') return false;
  for (;;) {
    const size_t fEnd = std::min(filter.find('/'), filter.size());
    const std::string_view level = filter.substr(0, fEnd);
    if (level == "#") return true;
    const size_t tEnd = std::min(topic.find('/'), topic.size());
    if (level != "+" && level != topic.substr(0, tEnd)) return false;
    const bool fLast = fEnd == filter.size();
    const bool tLast = tEnd == topic.size();
    if (fLast || tLast) {
      // "a/#" also matches "a".
      return fLast == tLast || (tLast && filter.substr(fEnd + 1) == "#");
    }
    filter.remove_prefix(fEnd + 1);
    topic.remove_prefix(tEnd + 1);
  }
}

void BM_StringView_Route(benchmark::State& state) {
  const RoutingData& data = routing();
  for (auto _ : state) {
    long matches = 0;
    for (int i = 0; i < kTopics; ++i) {
      const std::string& topic = data.topics[i % data.topics.size()];
      for (const std::string& filter : data.filters) matches += levelMatch(filter, topic) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * kTopics);
}
BENCHMARK(BM_StringView_Route)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
