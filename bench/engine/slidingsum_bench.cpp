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
//
// Through the real server (ServerQueryRun): `retain 100 select sum(t.qty)`
// over 200,000 Ticks sent over a client connection, against the plain
// listener `on all Tick() as t { s := s + t.qty; }` over the same events in
// the same run (the road's own cost: connection, parsing, matching), and
// the C++ loop of that sum over a ring of 100 (the limit). The ratio to
// quote is BM_Server_RetainSum's time against BM_Server_PlainListener's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EventBatches.h"
#include "HiddenAggregateRing.h"
#include "ServerQueryRun.h"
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

constexpr int64_t kServerWindow = 100;
constexpr int64_t kServerEvents = 200000;

const std::vector<std::string>& serverTicks() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int64_t i = 0; i < kServerEvents; ++i)
      all.push_back(std::string("Tick(\"") + (i % 2 == 0 ? "A" : "B") + "\"," + std::to_string(quantity(i)) + ")");
    return all;
  }();
  return texts;
}

// The sum of the last kServerWindow quantities, as a ring gives it.
int64_t serverRingSum() {
  std::vector<int64_t> ring(kServerWindow);
  int64_t sum = 0;
  int64_t held = 0;
  for (int64_t i = 0; i < kServerEvents; ++i) {
    const int64_t slot = i % kServerWindow;
    if (held == kServerWindow) sum -= ring[slot];
    else ++held;
    ring[slot] = quantity(i);
    sum += ring[slot];
    benchmark::DoNotOptimize(sum);
  }
  return sum;
}

// A monitor whose onload runs body and answers Done with s, then runs after.
std::string serverApplication(const std::string& body, const std::string& after = "") {
  return std::string("using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n")
      .append(vqz::benchsupport::kDoneAndResult)
      .append("monitor M {\n  integer s;\n  action onload() {\n    ")
      .append(body)
      .append("\n    on all Done() { send Result(s) to \"bench.out\"; ")
      .append(after)
      .append(" }\n  }\n}\n");
}

void BM_Server_RetainSum(benchmark::State& state) {
  vqz::benchsupport::serverQueryLoop(
      state, serverApplication("from t in all Tick() retain 100 select sum(t.qty) : x { s := x; }"), serverTicks(),
      serverRingSum());
}

void BM_Server_PlainListener(benchmark::State& state) {
  int64_t total = 0;
  for (int64_t i = 0; i < kServerEvents; ++i) total += quantity(i);
  vqz::benchsupport::serverQueryLoop(
      state, serverApplication("on all Tick() as t { s := s + t.qty; }", "s := 0;"),
      serverTicks(), total);
}

void BM_Baseline_RingSumLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(serverRingSum());
  state.SetItemsProcessed(state.iterations() * kServerEvents);
}

// Five runs of each, a server each: the medians' ratio is the figure.
BENCHMARK(BM_Server_PlainListener)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Server_RetainSum)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Baseline_RingSumLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
