// Windows of stream queries: events per second through a query whose
// input keeps a window, against the same work without the window node.
//   retain 1000 select rstream: ours keeps the newest 1,000 items and
//     writes each pushed-out value to the listener; baselines: a ring of
//     1,000 in the monitor's own sequence emitting the pushed-out values
//     from an `on all` listener, and the same select without a window.
//   within 10.0 on the clock, 1,000 events per simulated second (a clock
//     tick after each batch of 1,000): ours against the same select
//     without a window under the same ticks.
//   retain 1000 every 100: ours (the batching node in front of the
//     retain window) against retain 1000 alone.
// 1,000,000 Ticks per run, interpreted, in batches of 1,000 sent into the
// context; parsing is outside the timing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "EventBatches.h"
#include "execution/ClockTick.h"
#include "testsupport/RozRunner.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
using vqz::testsupport::RozRunner;

constexpr int kBatch = 1000;
constexpr int kBatches = 1000;

// fields: the monitor's further fields; clock: a tick of one second after
// each batch.
void runMonitor(benchmark::State& state, const std::string& onload, const std::string& fields = "",
                bool clock = false) {
  RozRunner roz;
  const RozRunner::Outcome out =
      roz.run("event Tick { string sym; integer qty; }\n"
              "monitor M { integer n; " +
              fields + " action onload() { " + onload + " } }");
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  double now = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vqz::Executor*> events = vqz::benchsupport::parseBatch(roz, vqz::benchsupport::tickText, kBatch);
    state.ResumeTiming();
    for (vqz::Executor* event : events) roz.context().inject(event, false);
    if (clock) roz.context().inject(new vqz::ClockTick(now += 1.0), false);
    vqz::testsupport::runOn(roz.context(), [](vqz::Context*) {});
    vqz::testsupport::waitUntilIdle(roz.context());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

const char* const kSimpleSelect = "integer q; from t in all Tick() select t.qty : q { n := n + q; }";

void BM_Ours_Retain1000RStream(benchmark::State& state) {
  runMonitor(state, "integer q; from t in all Tick() retain 1000 select rstream t.qty : q { n := n + q; }");
}
void BM_Baseline_RingOf1000Listener(benchmark::State& state) {
  runMonitor(state,
             "on all Tick() as t { if ring.size() < 1000 { ring.append(t.qty); } "
             "else { n := n + ring[head]; ring[head] := t.qty; head := (head + 1) % 1000; } }",
             "sequence<integer> ring; integer head;");
}
void BM_Baseline_SelectWithoutWindow(benchmark::State& state) { runMonitor(state, kSimpleSelect); }

void BM_Ours_Within10OnTheClock(benchmark::State& state) {
  runMonitor(state, "integer q; from t in all Tick() within 10.0 select t.qty : q { n := n + q; }", "", true);
}
void BM_Baseline_SelectWithoutWindowOnTheClock(benchmark::State& state) {
  runMonitor(state, kSimpleSelect, "", true);
}

void BM_Ours_Retain1000Every100(benchmark::State& state) {
  runMonitor(state, "integer q; from t in all Tick() retain 1000 every 100 select t.qty : q { n := n + q; }");
}
void BM_Baseline_Retain1000(benchmark::State& state) {
  runMonitor(state, "integer q; from t in all Tick() retain 1000 select t.qty : q { n := n + q; }");
}

#define VQ_WINDOW_BENCH(name) \
  BENCHMARK(name)->Iterations(kBatches)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()
VQ_WINDOW_BENCH(BM_Ours_Retain1000RStream);
VQ_WINDOW_BENCH(BM_Baseline_RingOf1000Listener);
VQ_WINDOW_BENCH(BM_Baseline_SelectWithoutWindow);
VQ_WINDOW_BENCH(BM_Ours_Within10OnTheClock);
VQ_WINDOW_BENCH(BM_Baseline_SelectWithoutWindowOnTheClock);
VQ_WINDOW_BENCH(BM_Ours_Retain1000Every100);
VQ_WINDOW_BENCH(BM_Baseline_Retain1000);

}  // namespace

BENCHMARK_MAIN();
