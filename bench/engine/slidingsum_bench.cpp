// A sliding-window sum over the last 1,000 of 1,000,000 events: the
// aggregate projection's work per event, driven by a ring of 1,000 items.
//
// Ours: the query `from t in all Tick() select sum(t.qty)` compiled from
// ROZ, its hidden actions (remove for the item leaving the ring, add for
// the new one with its argument cache, select) run through
// MThread::evaluate on the projection's frame, the sum a built-in
// SumInstance; as the projection runs them, so the ring stands for the
// window node. Baseline: the same ring of quantities with a running sum
// written by hand. Engine: the query `retain 1000 select sum(t.qty)` itself
// over the same number of Ticks sent into its context in batches of 10,000
// (parsing outside the timing), its window node holding the ring.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventBatches.h"
#include "HiddenAggregateRing.h"
#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "streams/network/Params.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/RozRunner.h"
#include "types/FieldSlots.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
using vqz::ZavuvivivuValue;

constexpr int64_t kWindow = 1000;
constexpr int64_t kEvents = 1000000;

int64_t quantity(int64_t i) { return (i * 7919) % 1000; }

void BM_Baseline_HandWrittenRing(benchmark::State& state) {
  std::vector<int64_t> ring(kWindow);
  for (auto _ : state) {
    int64_t sum = 0;
    int64_t held = 0;
    for (int64_t i = 0; i < kEvents; ++i) {
      const int64_t slot = i % kWindow;
      if (held == kWindow) sum -= ring[slot];
      else ++held;
      ring[slot] = quantity(i);
      sum += ring[slot];
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_Ours_HiddenActionsThroughEvaluate(benchmark::State& state) {
  vqz::benchsupport::hiddenAggregateRing(
      state,
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "monitor M { action onload() { integer s; from t in all Tick() select sum(t.qty) : s {} } }",
      "Tick", kWindow, kEvents,
      [](ZavuvivivuValue* fields, int64_t i) { fields[1] = ZavuvivivuValue::fromInt(quantity(i)); },
      [](ZavuvivivuValue sum) { benchmark::DoNotOptimize(sum); });
}

BENCHMARK(BM_Baseline_HandWrittenRing)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_HiddenActionsThroughEvaluate)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Engine_RetainQuery(benchmark::State& state) {
  vqz::benchsupport::tickMonitorLoop(state,
                                     "integer s; from t in all Tick() retain 1000 select sum(t.qty) : s { n := s; }",
                                     10000, state.range(0) != 0, "using com.veloq.aggregates.sum;\n");
}
BENCHMARK(BM_Engine_RetainQuery)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
