// The plug-in SDK's test library in the engine's host: a ROZ monitor sends
// rounds of 1000 ticks to a channel for which the SDK's test chain manager
// has made a chain of the test field codec (upper case) and the test
// transport, which sends channel ":" text as a datagram to a loopback
// socket; the round ends when the socket's reader has every datagram. The
// baseline sends the same datagrams to the same reader from a hand-written
// loop. Items are events.
#include <benchmark/benchmark.h>

#include <string>

#include "../ConnectivityRun.h"
#include "testsupport/CPluginLibrary.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::LoopbackSink;

constexpr long kRound = 1000;
const char* const kChannel = "chan.bench";

struct Setup {
  Setup() : sink(LoopbackSink::kDatagram, false), run(bench::ConnectivityRun::start(configuration())) {
    // The first round makes the chain.
    if (!run.roundOfEvents(kChannel, 1, sink, 0)) throw std::runtime_error("the chain was not made");
  }

  std::string configuration() {
    const std::string lib = testsupport::pluginLibraryEntry(VQ_SDK_TEST_PLUGINS);
    return "chainLinkPlugins:\n"
           "  upper: {" + lib + ", class: UpperCaseCodec}\n"
           "  socket: {" + lib + ", class: ChannelManager}\n"
           "dynamicChains:\n"
           "  perChannel: [veloq.eventString, upper, {socket: {port: \"" + std::to_string(sink.port()) + "\"}}]\n"
           "dynamicChainManagers:\n"
           "  channels: {transport: socket, managerConfig: {channelPrefix: chan.}}\n";
  }

  LoopbackSink sink;
  bench::ConnectivityRun& run;
  long first = 1;
};

Setup& setup() {
  static Setup* instance = new Setup();
  return *instance;
}

std::string upperTick(long n) { return "TICK(" + std::to_string(n) + ")"; }

void BM_SdkChain_LoopbackEvents(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    if (!s.run.roundOfEvents(kChannel, kRound, s.sink, s.first)) state.SkipWithError("events did not arrive");
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_HandWritten_SdkLoopbackEvents(benchmark::State& state) {
  Setup& s = setup();
  bench::HandWrittenWriter writer(s.sink, true);
  for (auto _ : state) {
    if (!writer.round(std::string(kChannel) + ":", kRound, s.first, upperTick)) {
      state.SkipWithError("datagrams did not arrive");
    }
    s.first += kRound;
  }
  state.SetItemsProcessed(state.iterations() * kRound);
}

BENCHMARK(BM_SdkChain_LoopbackEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWritten_SdkLoopbackEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
