// Grouped writing of the stream network: each pass hands 100,000 input items
// with interleaved keys (item i to group i % 1000) out to 1000 group flows
// through a GroupWriter (converted, then permuted in place), against
// bucketing the same items into 1000 std::vectors. The arena's bytes per
// item are reported as a counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "streams/network/Flow.h"
#include "streams/network/FlowGroupWriter.h"
#include "streams/network/Network.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"

namespace {

using com::veloq::zavuvivivu::ZavuvivivuValue;
using com::veloq::zavuvivivu::esq::Flow;
using com::veloq::zavuvivivu::esq::Lot;
using com::veloq::zavuvivivu::testsupport::RecordingReader;
using com::veloq::zavuvivivu::testsupport::RecordingWriter;
using com::veloq::zavuvivivu::testsupport::StreamNetworkHarness;

constexpr int kGroups = 1000;
constexpr int kItems = 100000;

void BM_GroupWriter_InterleavedGroups(benchmark::State& state) {
  StreamNetworkHarness harness("benchGroupM");
  auto& network = *harness.network;
  // Both vectors get their full size here and never grow, so the ends and readers keep their
  // addresses while they are attached to the flows.
  std::vector<RecordingWriter> ends(kGroups);
  std::vector<RecordingReader> readers(kGroups);
  for (int g = 0; g < kGroups; ++g) {
    auto* flow = new Flow;
    ends[g].attach(*flow);
    readers[g].attach(*flow);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    Lot::Allocator& arena = network.lotAllocator();
    arena.ensure(kItems);
    // The end can only be set once take has returned the start, hence the nullptr that the next
    // line replaces.
    Lot input{arena.take(kItems), nullptr};
    input.end = input.begin + kItems;
    for (int i = 0; i < kItems; ++i) input.begin[i] = Lot::Item{ZavuvivivuValue::fromInt(i), nullptr};
    {
      // The inner scope destroys the writer before the network runs. Item 1234 goes to end 234, so
      // each group receives 100 items: group 0 gets 0, 1000, 2000 and so on up to 99000. finalise
      // comes after the last write and before the flows are read.
      Flow::NodeToFlow::GroupWriter out(input, network);
      for (int i = 0; i < kItems; ++i) out.write(ends[i % kGroups], input.begin + i);
      out.finalise();
    }
    benchmark::DoNotOptimize(ends[kGroups - 1].flow()->items().begin);
    // Read after the writes but before the run, and overwritten on every pass, so the counter
    // reports the last pass alone.
    bytes = arena.bytes();
    // The run is inside the loop, so its time is part of each pass.
    benchmark::DoNotOptimize(network.run(*harness.instance, NAN).isDone());
  }
  state.counters["arenaBytesPerItem"] = static_cast<double>(bytes) / kItems;
  state.SetItemsProcessed(state.iterations() * kItems);
  // Detaches explicitly while the ends and the harness still exist, since locals are destroyed in
  // reverse order.
  for (auto& reader : readers) reader.detach();
}
BENCHMARK(BM_GroupWriter_InterleavedGroups)->Unit(benchmark::kMicrosecond);

// An integer and a pointer, matching the two parts that Lot::Item is initialised with above.
struct Item {
  int64_t value;
  void* expiry;
};

void BM_VectorBuckets_InterleavedGroups(benchmark::State& state) {
  std::vector<std::vector<Item>> buckets(kGroups);
  std::vector<Item> input(kItems);
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) input[i] = Item{i, nullptr};
    // clear keeps each bucket's capacity, so after the first pass the 100 push_backs per bucket no
    // longer allocate.
    for (auto& bucket : buckets) bucket.clear();
    for (int i = 0; i < kItems; ++i) buckets[i % kGroups].push_back(input[i]);
    benchmark::DoNotOptimize(buckets[kGroups - 1].data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_VectorBuckets_InterleavedGroups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
