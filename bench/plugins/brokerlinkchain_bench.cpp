// The MQTT chain manager's library in the engine's host, on the whole road
// of an event, against a hand-written Paho client in the same run, with a
// mosquitto broker started on 127.0.0.1 by the benchmark. The chains are
// "veloq.eventMap", the SDK test library's buffer-event codec (the event's
// "n" field as the payload) and the manager's transport.
// - BM_BrokerlinkChain_ROZToBroker against BM_Paho_PublishToBroker: a ROZ
//   monitor sends rounds of 1000 ticks to "mqtt:bench/out", each published
//   by the ToMQTT chain as the tick's number; a Paho subscriber of
//   bench/out counts them. The baseline publishes the same payloads to the
//   same topic from a hand-written Paho publisher.
// - BM_BrokerlinkChain_BrokerToROZ against BM_Paho_SubscribeFromBroker: a
//   Paho publisher publishes rounds of 1000 numbers on bench/in, which a
//   FromMQTT chain hands to a ROZ monitor that counts them and, at each
//   1000th, sends a reply that a Paho subscriber counts. The baseline is a
//   Paho subscriber counting the same publications on a topic of its own.
// Items are events (publications).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "../ConnectivityRun.h"
#include "../PahoBenchClient.h"
#include "MosquittoBroker.h"
#include "testsupport/CPluginLibrary.h"

namespace com::veloq::zavuvivivu {
namespace {

using bench::PahoBenchClient;
using bench::waitForCount;
using testsupport::MosquittoBroker;

constexpr int kRound = 1000;

// Stopped, by its process id, when the program ends.
MosquittoBroker& broker() {
  static MosquittoBroker running;
  return running;
}

struct Setup {
  Setup()
      : run(bench::ConnectivityRun::start(configuration())),
        publisher(broker().plainURL(), "bench-publisher"),
        out(broker().plainURL(), "bench-out", "bench/out"),
        ready(broker().plainURL(), "bench-ready", "bench/ready"),
        rounds(broker().plainURL(), "bench-rounds", "bench/rounds") {
    // Every note on mqtt:bench/in is counted; "reset" starts a count afresh
    // and answers on bench/ready, each 1000th note answers on bench/rounds.
    run.inject(
        "event Note { string n; }\n"
        "monitor BenchCount { integer count := 0;\n"
        "  action onload() { monitor.subscribe(\"mqtt:bench/in\");\n"
        "    on all Note() as note {\n"
        "      if note.n = \"reset\" { count := 0; send Note(\"ready\") to \"mqtt:bench/ready\"; }\n"
        "      else { count := count + 1;\n"
        "        if count = " + std::to_string(kRound) + " { count := 0; send Note(\"round\") to \"mqtt:bench/rounds\"; } } } } }");
    // The FromMQTT chain subscribes once connected and given hostReady;
    // publications before that go nowhere (QoS 0). One publisher keeps its
    // publications in order, so every reset arrives before the first round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the FromMQTT chain hears nothing");
      publisher.publish("bench/in", "reset");
    } while (!waitForCount(ready.received, 1, std::chrono::milliseconds(200)));
    // The first tick makes the ToMQTT chain, whose first send waits for the
    // connection.
    run.sendTicks("mqtt:bench/out", 0, 1);
    if (!waitForCount(out.received, 1)) throw std::runtime_error("the ToMQTT chain publishes nothing");
  }

  std::string configuration() {
    const std::string codecs = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
    const std::string mqtt = testsupport::pluginLibraryEntry(VQ_BROKERLINK_LIBRARY);
    return "chainLinkPlugins:\n"
           "  events: {" + codecs + ", class: BufferEventCodec}\n"
           "  mqtt: {" + mqtt + ", class: MQTTManager}\n"
           "dynamicChains:\n"
           "  perTopic: [{veloq.eventMap: {defaultEventType: Note}}, {events: {bodyField: n}}, mqtt]\n"
           "dynamicChainManagers:\n"
           "  m: {transport: mqtt, managerConfig: {brokerURL: '" + broker().plainURL() + "'}}\n";
  }

  bench::ConnectivityRun& run;
  PahoBenchClient publisher;
  PahoBenchClient out;     // counts what the ToMQTT chain and the baseline publish
  PahoBenchClient ready;   // counts the monitor's answers to "reset"
  PahoBenchClient rounds;  // counts the monitor's whole rounds
  long first = 1;
};

std::unique_ptr<Setup>& made() {
  static std::unique_ptr<Setup> instance;
  return instance;
}

Setup& setup() {
  if (!made()) made() = std::make_unique<Setup>();
  return *made();
}

void BM_BrokerlinkChain_ROZToBroker(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const int target = s.out.received.load() + kRound;
    s.run.sendTicks("mqtt:bench/out", s.first, kRound);
    if (!waitForCount(s.out.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_Paho_PublishToBroker(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const int target = s.out.received.load() + kRound;
    for (long n = s.first; n < s.first + kRound; ++n) s.publisher.publish("bench/out", std::to_string(n));
    if (!waitForCount(s.out.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_BrokerlinkChain_BrokerToROZ(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const int target = s.rounds.received.load() + 1;
    for (long n = s.first; n < s.first + kRound; ++n) s.publisher.publish("bench/in", std::to_string(n));
    if (!waitForCount(s.rounds.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_Paho_SubscribeFromBroker(benchmark::State& state) {
  Setup& s = setup();
  PahoBenchClient subscriber(broker().plainURL(), "bench-in-baseline", "bench/baseline");
  for (auto _ : state) {
    const int target = subscriber.received.load() + kRound;
    for (long n = s.first; n < s.first + kRound; ++n) s.publisher.publish("bench/baseline", std::to_string(n));
    if (!waitForCount(subscriber.received, target)) state.SkipWithError("publications went missing");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

BENCHMARK(BM_BrokerlinkChain_ROZToBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Paho_PublishToBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_BrokerlinkChain_BrokerToROZ)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Paho_SubscribeFromBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// The engine's MQTT manager and the benchmark's own clients leave the
// broker before the program's exit stops it.
void tearDown() {
  made().reset();
  bench::ConnectivityRun::stop();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  com::veloq::zavuvivivu::tearDown();
  return 0;
}
