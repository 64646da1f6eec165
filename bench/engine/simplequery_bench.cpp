// Simple stream queries: events per second through `from t in all Tick()
// select t.qty : q { n := n + q; }` (ours: the stream source feeds each
// Tick into the query's network, the immediate window gives it an expiry
// and passes it on, the projection runs the select action, and the
// listener node runs the block) against `on all Tick() as t { n := n +
// t.qty; }` (baseline: the event listener runs the same body directly),
// interpreted and native. 1,000,000 Ticks per run, in batches of 10,000
// sent into the context; parsing is outside the timing.
#include <benchmark/benchmark.h>

#include <string>

#include "EventBatches.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;

constexpr int kBatch = 10000;
constexpr int kBatches = 100;

void runMonitor(benchmark::State& state, const std::string& onload, bool native) {
  vqz::benchsupport::tickMonitorLoop(state, onload, kBatch, native);
}

const char* const kQuery = "integer q; from t in all Tick() select t.qty : q { n := n + q; }";
const char* const kListener = "on all Tick() as t { n := n + t.qty; }";

void BM_Ours_SimpleQuery_Interpreted(benchmark::State& state) { runMonitor(state, kQuery, false); }
void BM_Baseline_OnAllListener_Interpreted(benchmark::State& state) { runMonitor(state, kListener, false); }
void BM_Ours_SimpleQuery_Native(benchmark::State& state) { runMonitor(state, kQuery, true); }
void BM_Baseline_OnAllListener_Native(benchmark::State& state) { runMonitor(state, kListener, true); }

BENCHMARK(BM_Ours_SimpleQuery_Interpreted)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Baseline_OnAllListener_Interpreted)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Ours_SimpleQuery_Native)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Baseline_OnAllListener_Native)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
