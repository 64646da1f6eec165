// The messaging-product transport against the client library's own use,
// in the same run, with the realm stand-in in process on 127.0.0.1:
// - BM_OVTransport_Send against BM_Skelder_Send: batches of 1000 maps of
//   ten fields through a ToOV transport's sendBatchTowardsTransport, and
//   the same event properties built by hand and published and committed
//   through libskelder directly;
// - BM_OVTransport_Go against BM_HandConversion: events of five
//   properties through the transport's go to a counting host side, and the
//   same properties converted to map_t by hand. go is called directly, so
//   the library's queue is empty at every event and each batch holds one
//   event (the batch size is reported as a counter).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "OVManager.h"
#include "OVTransport.h"
#include "PluginLogScope.h"
#include "RealmStandIn.h"
#include "SdkChainHost.h"
#include "YamlConfig.h"
#include "sChannel.h"
#include "sConsumeEvent.h"
#include "sEventProperties.h"
#include "sSession.h"
#include "sTransaction.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace skelder = com::vontix::skelder::client;
namespace testsupport = com::veloq::zavuvivivu::testsupport;
using com::vontix::foundation::fbase::fObject;
using com::vontix::skelder::testsupport::RealmStandIn;

constexpr int kBatch = 1000;
constexpr int kFields = 10;
constexpr int kEvents = 100000;

class CountingHostSide : public cx::HostSide {
 public:
  void sendBatchTowardsHost(cx::Message* start, cx::Message* end) override {
    count += end - start;
    ++batches;
  }
  int64_t count = 0;
  int64_t batches = 0;
};

// One manager, realm and pair of transports for the whole program (a
// process has only one manager).
struct Setup {
  Setup() {
    realm.addChannel("bench");
    cx::map_t config = testsupport::yamlMap("rnames: " + realm.rname() + "\nsession: {poolSize: 1}");
    cx::map_t chains = testsupport::yamlMap("{d: [{codec: {}}, {OVTransport: {channelPattern: '.*'}}]}");
    manager = std::make_unique<cx::plugins::OVManager>(
        cx::chainmanagers::ChainManagerConstructorParameters(config, "OVManager", "OVTransport", &host, chains, nullptr));
    manager->start();
    skelder::sChannelAttributes wanted;
    wanted.setName("bench");
    channel = manager->getNextSession()->getSession().findChannel(wanted, false);
    sender = make("OVManager-ToOV[ov:bench]", false);
    receiver = make("OVManager-FromOV[ov:bench]", true);
    auto counting = std::make_unique<CountingHostSide>();
    counter = counting.get();
    receiver->setNextTowardsHost(std::move(counting));
  }
  std::unique_ptr<cx::plugins::OVTransport> make(const std::string& chainId, bool subscriber) {
    cx::chainmanagers::ManagedTransportConstructorParameters p("OVTransport", chainId, cx::map_t(), &host, "ov:bench",
                                                              cx::list_t(), nullptr);
    return std::make_unique<cx::plugins::OVTransport>(p, manager.get(), channel, subscriber);
  }

  testsupport::PluginLogScope log{TRW_LOG_WARN};
  testsupport::StandInEnvironment environment;
  testsupport::SdkChainHost host{&environment};
  RealmStandIn realm{"bench-realm"};
  std::unique_ptr<cx::plugins::OVManager> manager;
  std::shared_ptr<skelder::sChannel> channel;
  std::unique_ptr<cx::plugins::OVTransport> sender;
  std::unique_ptr<cx::plugins::OVTransport> receiver;
  CountingHostSide* counter = nullptr;
};

Setup& setup() {
  static Setup* once = new Setup();
  return *once;
}

std::string fieldName(int i) { return "field" + std::to_string(i); }

std::vector<cx::Message> mapBatch() {
  std::vector<cx::Message> batch;
  batch.reserve(kBatch);
  for (int m = 0; m < kBatch; ++m) {
    cx::map_t payload;
    for (int f = 0; f < kFields; ++f) {
      if (f % 2 == 0) {
        payload[cx::data_t(fieldName(f))] = cx::data_t(static_cast<int64_t>(m * f));
      } else {
        payload[cx::data_t(fieldName(f))] = cx::data_t("value of the field");
      }
    }
    cx::map_t metadata;
    metadata[cx::data_t("trw.type")] = cx::data_t("Tick");
    batch.emplace_back(cx::data_t(std::move(payload)), std::move(metadata));
  }
  return batch;
}

void BM_OVTransport_Send(benchmark::State& state) {
  Setup& s = setup();
  std::vector<cx::Message> batch = mapBatch();
  for (auto _ : state) s.sender->sendBatchTowardsTransport(batch.data(), batch.data() + batch.size());
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_OVTransport_Send)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_Skelder_Send(benchmark::State& state) {
  Setup& s = setup();
  skelder::sTransactionAttributes attributes(s.channel, -2);
  for (auto _ : state) {
    std::vector<std::shared_ptr<skelder::sConsumeEvent>> events;
    events.reserve(kBatch);
    for (int m = 0; m < kBatch; ++m) {
      auto properties = std::make_unique<skelder::sEventProperties>();
      for (int f = 0; f < kFields; ++f) {
        if (f % 2 == 0) {
          properties->put(fieldName(f), static_cast<long long>(m * f));
        } else {
          properties->put(fieldName(f), std::string("value of the field"));
        }
      }
      auto event = std::make_shared<skelder::sConsumeEvent>("Tick", nullptr, 0);
      event->setProperties(std::move(properties));
      events.push_back(std::move(event));
    }
    auto transaction = skelder::sTransactionFactory::create(attributes);
    transaction->publish(events);
    transaction->commit();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Skelder_Send)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

std::vector<std::shared_ptr<skelder::sConsumeEvent>> consumedEvents() {
  std::vector<std::shared_ptr<skelder::sConsumeEvent>> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    auto properties = std::make_unique<skelder::sEventProperties>();
    properties->put("symbol", std::string("ABC"));
    properties->put("price", 12.5 + i);
    properties->put("volume", static_cast<long long>(i));
    properties->put("open", true);
    properties->putValue("grade", fObject(fObject::CHARACTER, 'A'));
    auto event = std::make_shared<skelder::sConsumeEvent>("Tick", nullptr, 0);
    event->setEventID(i);
    event->setProperties(std::move(properties));
    events.push_back(std::move(event));
  }
  return events;
}

void BM_OVTransport_Go(benchmark::State& state) {
  Setup& s = setup();
  auto events = consumedEvents();
  int64_t before = s.counter->batches, counted = s.counter->count;
  for (auto _ : state) {
    for (const auto& event : events) s.receiver->go(event.get());
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["batch"] =
      static_cast<double>(s.counter->count - counted) / static_cast<double>(s.counter->batches - before);
}
BENCHMARK(BM_OVTransport_Go)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_HandConversion(benchmark::State& state) {
  auto events = consumedEvents();
  CountingHostSide counter;
  for (auto _ : state) {
    for (const auto& event : events) {
      const skelder::sEventProperties* p = event->getProperties();
      cx::map_t map;
      map[cx::data_t("symbol")] = cx::data_t(p->get("symbol")->getString());
      map[cx::data_t("price")] = cx::data_t(p->get("price")->getDouble());
      map[cx::data_t("volume")] = cx::data_t(p->get("volume")->getLong());
      map[cx::data_t("open")] = cx::data_t(p->get("open")->getBoolean());
      map[cx::data_t("grade")] = cx::data_t(static_cast<int64_t>(static_cast<signed char>(p->get("grade")->getChar())));
      cx::map_t metadata;
      metadata[cx::data_t("trw.type")] = cx::data_t(event->getEventTag());
      cx::Message message(cx::data_t(std::move(map)), std::move(metadata));
      counter.sendBatchTowardsHost(&message, &message + 1);
    }
  }
  benchmark::DoNotOptimize(counter.count);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_HandConversion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
