// Passes of the stream network: 1,000,000 events per iteration, in passes of
// 1000, written by a source into a flow and carried through three
// pass-through nodes into a sink, against the same work as three direct
// calls over std::vectors of items of the same size (value and expiry), each
// copying its input vector into its output vector (an element loop over
// reused vectors measured faster here than assign).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "streams/network/Flow.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamPassThroughNode.h"
#include "testsupport/StreamTestEnds.h"

namespace {

using com::veloq::zavuvivivu::ZavuvivivuValue;
using com::veloq::zavuvivivu::esq::Flow;
using com::veloq::zavuvivivu::testsupport::RecordingWriter;
using com::veloq::zavuvivivu::testsupport::StreamNetworkHarness;
using com::veloq::zavuvivivu::testsupport::StreamPassThroughNode;

constexpr int kEvents = 1000000;
constexpr int kPerPass = 1000;

const std::vector<int64_t>& events() {
  static const std::vector<int64_t> all = [] {
    std::vector<int64_t> values(kPerPass);
    for (int i = 0; i < kPerPass; ++i) values[i] = i * 7 + 3;
    return values;
  }();
  return all;
}

void BM_StreamNetwork_PassThroughThree(benchmark::State& state) {
  StreamNetworkHarness harness("benchPassM");
  auto& network = *harness.network;
  RecordingWriter source;
  StreamPassThroughNode* nodes[4];
  Flow* flows[4];
  for (int i = 0; i < 4; ++i) flows[i] = new Flow;
  source.attach(*flows[0]);
  for (int i = 0; i < 4; ++i) {
    nodes[i] = new StreamPassThroughNode(network);
    nodes[i]->input().attach(*flows[i]);
    if (i < 3) nodes[i]->output().attach(*flows[i + 1]);
  }
  const std::vector<int64_t>& values = events();
  for (auto _ : state) {
    for (int pass = 0; pass < kEvents / kPerPass; ++pass) {
      {
        Flow::NodeToFlow::Writer out(source, network);
        for (int64_t v : values) out.append(ZavuvivivuValue::fromInt(v));
      }
      benchmark::DoNotOptimize(network.run(*harness.instance, NAN).isDone());
    }
  }
  benchmark::DoNotOptimize(nodes[3]->itemsRead);
  state.SetItemsProcessed(state.iterations() * kEvents);
  delete nodes[3];  // the chain above goes with the sink
}
BENCHMARK(BM_StreamNetwork_PassThroughThree)->Unit(benchmark::kMillisecond);

struct Item {
  int64_t value;
  void* expiry;
};

__attribute__((noinline)) void passThrough(const std::vector<Item>& in, std::vector<Item>& out) {
  out.clear();
  for (const Item& item : in) out.push_back(item);
}

__attribute__((noinline)) int64_t sink(const std::vector<Item>& in) {
  int64_t sum = 0;
  for (const Item& item : in) sum += item.value;
  return sum;
}

void BM_Vectors_PassThroughThree(benchmark::State& state) {
  std::vector<Item> stages[4];
  const std::vector<int64_t>& values = events();
  int64_t total = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kEvents / kPerPass; ++pass) {
      stages[0].clear();
      for (int64_t v : values) stages[0].push_back({v, nullptr});
      for (int i = 0; i < 3; ++i) passThrough(stages[i], stages[i + 1]);
      total += sink(stages[3]);
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_Vectors_PassThroughThree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
