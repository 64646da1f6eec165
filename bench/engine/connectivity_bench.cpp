// The connectivity host in a started engine, each against its baseline in
// the same run:
// - Events: a ROZ monitor sends rounds of 1000 ticks through a static
//   "veloq.eventString" chain, the C test library's pass-through codec and
//   its transport writing each text to a loopback stream socket; the round
//   ends when the socket's reader has every line. The baseline writes the
//   same bytes to the same reader from a hand-written loop. Items are
//   events.
// - Chain churn: the C test library's chain manager creates and destroys
//   100 chains through trw_create_chain and trw_destroy_chain; the baseline
//   calls the manager's slots 3 (createChain) and 5 (destroyChainImpl)
//   directly for the same chains. Items are chains.
// - Lookup: getChainByChannel on a hit, against a std::map lookup under a
//   std::mutex over as many entries.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../ConnectivityRun.h"
#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/Chain.h"
#include "connectivity/ChainManagers.h"
#include "testsupport/CPluginLibrary.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using testsupport::LoopbackSink;

constexpr long kRound = 1000;
constexpr int kChurn = 100;
const char* const kOut = "benchOut";

struct Setup {
  Setup()
      : library(VQ_TEST_PLUGIN_DIR),
        sink(LoopbackSink::kStream, false),
        run(bench::ConnectivityRun::start(configuration())),
        host(cx::ConnectivityManager::getSingleton(true)) {}

  std::string configuration() {
    const std::string lib = testsupport::pluginLibraryEntry(library.path);
    return "chainLinkPlugins:\n"
           "  pass: {" + lib + ", class: PassThrough}\n"
           "  lb: {" + lib + ", class: Loopback}\n"
           "  owner: {" + lib + ", class: Managed}\n"
           "startChains:\n"
           "  bench: [{veloq.eventString: {subscribeChannels: [" + kOut + "]}}, pass, {lb: {port: " +
           std::to_string(sink.port()) + "}}]\n"
           "dynamicChains:\n"
           "  churned: [veloq.eventString, owner]\n"
           "dynamicChainManagers:\n"
           "  om: {transport: owner, managerConfig: {channelPrefix: churn.}}\n";
  }

  testsupport::CPluginLibrary library;
  LoopbackSink sink;
  bench::ConnectivityRun& run;
  std::shared_ptr<cx::ConnectivityManager> host;
  long first = 0;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

void BM_Chain_LoopbackEvents(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    if (!s.run.roundOfEvents(kOut, kRound, s.sink, s.first)) state.SkipWithError("events did not arrive");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_HandWritten_LoopbackEvents(benchmark::State& state) {
  Setup& s = setup();
  bench::HandWrittenWriter writer(s.sink, false);
  for (auto _ : state) {
    if (!writer.round("", kRound, s.first, bench::tickText)) state.SkipWithError("lines did not arrive");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_CChainManager_CreateDestroy(benchmark::State& state) {
  Setup& s = setup();
  void* manager = dynamic_cast<cx::ChainManagerC&>(*s.host->chainManagers.front()).pluginInstance;
  for (auto _ : state) {
    if (s.library.managerChurn(manager, kChurn) != kChurn) state.SkipWithError("a chain was refused");
  }
  state.SetItemsProcessed(state.iterations() * kChurn);
}

void BM_Slots_CreateDestroy(benchmark::State& state) {
  Setup& s = setup();
  ConfigLogger logger(nullptr);
  cx::data_t parsed = YAMLParser::parseString("[veloq.eventString, owner]", logger);
  const cx::list_t& definition = cx::get<const cx::list_t&>(parsed);
  for (auto _ : state) {
    for (int i = 0; i < kChurn; ++i) {
      auto chain = s.host->createChain("churn." + std::to_string(i), "om", "", cx::list_t(), definition, cx::map_t(),
                                       false, nullptr);
      s.host->destroyChainImpl(chain, true, "", false);
    }
  }
  state.SetItemsProcessed(state.iterations() * kChurn);
}

void BM_GetChainByChannel_Hit(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(s.host->getChainByChannel(kOut, false));
}

void BM_MutexMap_Hit(benchmark::State& state) {
  Setup& s = setup();
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<cx::Chain>> chains;
  chains[kOut] = s.host->getChainById("bench");
  for (auto _ : state) {
    std::lock_guard<std::mutex> held(mutex);
    std::shared_ptr<cx::Chain> found = chains.find(kOut)->second;
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_Chain_LoopbackEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWritten_LoopbackEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CChainManager_CreateDestroy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Slots_CreateDestroy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetChainByChannel_Hit);
BENCHMARK(BM_MutexMap_Hit);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
