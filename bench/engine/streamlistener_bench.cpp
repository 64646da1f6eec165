// Stream listener: events per second through `from s as t { n := n + t.qty; }`
// over `stream<Tick> s := all Tick()` (ours: the stream source writes each
// Tick into its flow and the network runs the listener node, which
// coassigns it and runs the block) against `on all Tick() as t { n := n +
// t.qty; }` with the same body (baseline: the event listener runs it
// directly). 1,000,000 Ticks per run, in batches of 10,000 sent into the
// context; parsing is outside the timing.
#include <benchmark/benchmark.h>

#include <string>

#include "EventBatches.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;

constexpr int kBatch = 10000;
constexpr int kBatches = 100;

void runMonitor(benchmark::State& state, const std::string& onload) {
  vqz::benchsupport::tickMonitorLoop(state, onload, kBatch);
}

void BM_Ours_StreamListener(benchmark::State& state) {
  runMonitor(state, "stream<Tick> s := all Tick(); from s as t { n := n + t.qty; }");
}

void BM_Baseline_OnAllListener(benchmark::State& state) {
  runMonitor(state, "on all Tick() as t { n := n + t.qty; }");
}

BENCHMARK(BM_Ours_StreamListener)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Baseline_OnAllListener)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
