// Events from ROZ through the messaging-product transport to the realm
// stand-in (in process, on 127.0.0.1) and back to ROZ, against raw publish
// and consume through libskelder alone on the same realm, in the same run:
// - BM_OV_RoundTrip: a ROZ monitor sends rounds of 1000 ticks to
//   "ov:there" (a ToOV chain: one transaction per batch), the realm
//   mirrors its channel "there" to "back" (as another publisher would; the
//   engine would hand a channel's events to its own subscribers directly),
//   the FromOV chain of "ov:back" hands them to a second monitor, which
//   sends each to "benchOut", whose static chain writes it to a loopback
//   sink; the round ends when the sink has every line.
// - BM_Skelder_RoundTrip: the same number of events published in one
//   transaction per round (the transport's best case: one batch) through a
//   session of its own and consumed by a subscription on the same channel;
//   the round ends when the subscriber has counted all of them.
// Items are events.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../ConnectivityRun.h"
#include "RealmStandIn.h"
#include "sChannel.h"
#include "sConsumeEvent.h"
#include "sEventListener.h"
#include "sSessionFactory.h"
#include "sTransaction.h"
#include "testsupport/CPluginLibrary.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace skelder = com::vontix::skelder::client;
using com::vontix::skelder::testsupport::RealmStandIn;
using testsupport::LoopbackSink;

constexpr long kRound = 1000;

// Started before the engine: the manager connects to it at start.
RealmStandIn& realm() {
  static RealmStandIn* running = [] {
    auto* made = new RealmStandIn("bench-realm");
    made->addChannel("there");
    made->addChannel("back");
    made->mirror("there", "back");
    made->addChannel("raw");
    return made;
  }();
  return *running;
}

struct Setup {
  Setup()
      : library(VQ_TEST_PLUGIN_DIR), sink(LoopbackSink::kStream, false), run(bench::ConnectivityRun::start(configuration())) {
    std::vector<std::string> warnings, errors;
    testsupport::EngineLifecycle::engine().injectMonitor(
        "monitor BenchEcho { action onload() { monitor.subscribe(\"ov:back\");\n"
        "  on all Tick() as t { send t to \"benchOut\"; } } }",
        warnings, errors, nullptr);
    if (!errors.empty()) throw std::runtime_error(errors.front());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (realm().subscribers("back") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }

  std::string configuration() {
    const std::string lib = testsupport::pluginLibraryEntry(library.path);
    const std::string ov = testsupport::pluginLibraryEntry(VQ_OV_LIBRARY);
    return "chainLinkPlugins:\n"
           "  pass: {" + lib + ", class: PassThrough}\n"
           "  lb: {" + lib + ", class: Loopback}\n"
           "  ov: {" + ov + ", class: OVManager}\n"
           "startChains:\n"
           "  bench: [{veloq.eventString: {subscribeChannels: [benchOut]}}, pass, {lb: {port: " +
           std::to_string(sink.port()) + "}}]\n"
           "dynamicChains:\n"
           "  everyChannel: [veloq.eventMap, {ov: {channelPattern: '.*'}}]\n"
           "dynamicChainManagers:\n"
           "  OVManager: {transport: ov, managerConfig: {rnames: '" + realm().rname() + "', session: {poolSize: 1}}}\n";
  }

  testsupport::CPluginLibrary library;
  LoopbackSink sink;
  bench::ConnectivityRun& run;
  long first = 0;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

void BM_OV_RoundTrip(benchmark::State& state) {
  Setup& s = setup();
  const int commits = realm().commits();
  for (auto _ : state) {
    if (!s.run.roundOfEvents("ov:there", kRound, s.sink, s.first)) state.SkipWithError("events did not come back");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
  // The ToOV transport's transactions per round (each commit to "there" is
  // mirrored to "back", counted twice).
  state.counters["transactions"] =
      static_cast<double>(realm().commits() - commits) / 2.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OV_RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Counter : skelder::sEventListener {
  void go(skelder::sConsumeEvent*) override { count.fetch_add(1); }
  std::atomic<long> count{0};
};

void BM_Skelder_RoundTrip(benchmark::State& state) {
  auto session = skelder::sSessionFactory::create(skelder::sSessionAttributes(realm().rname(), 2));
  session->init();
  skelder::sChannelAttributes wanted;
  wanted.setName("raw");
  auto channel = session->findChannel(wanted, false);
  Counter counter;
  channel->addSubscriber(&counter, channel->getLastEID() + 1);
  skelder::sTransactionAttributes attributes(channel, -2);
  long n = 0;
  for (auto _ : state) {
    const long target = counter.count.load() + kRound;
    std::vector<std::shared_ptr<skelder::sConsumeEvent>> events;
    events.reserve(kRound);
    for (long i = 0; i < kRound; ++i, ++n) {
      auto properties = std::make_unique<skelder::sEventProperties>();
      properties->put("n", static_cast<long long>(n));
      events.push_back(std::make_shared<skelder::sConsumeEvent>("Tick", nullptr, 0));
      events.back()->setProperties(std::move(properties));
    }
    auto transaction = skelder::sTransactionFactory::create(attributes);
    transaction->publish(events);
    transaction->commit();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (counter.count.load() < target) {
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("events did not come back");
        break;
      }
      std::this_thread::yield();
    }
  }
  channel->removeSubscriber(&counter, true);
  session->close();
  state.SetItemsProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_Skelder_RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

VQ_CONNECTIVITY_BENCHMARK_MAIN()
