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
#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "streams/Params.h"
#include "streams/StreamQueryDefinition.h"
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
  vqz::testsupport::RozRunner roz;
  const vqz::testsupport::RozRunner::Outcome out =
      roz.run("using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
              "monitor M { action onload() { integer s; from t in all Tick() select sum(t.qty) : s {} } }");
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  auto* monitor = dynamic_cast<vqz::ZavuvivivuTypeDependent*>(roz.unit().find("M"));
  auto* tick = dynamic_cast<vqz::ZavuvivivuType*>(roz.unit().find("Tick"));
  const esq::StreamQueryDefinition& definition = monitor->getStreamQueryDefinition(0);
  const esq::StreamQueryDefinition::AggrProj& projection = *definition.aggrProj;
  vqz::testsupport::InterpreterHarness harness;
  vqz::MThread& instance = *harness.instance;
  const vqz::CorrObjBaseConstructorArgs args = vqz::MThread::getCorrObjConsArgs(&instance);

  esq::Params params{esq::Params::Spec(definition)};
  ZavuvivivuValue* frame = params.values();
  const uint64_t item = params.storage()->spec.count - 1;
  const unsigned cache = projection.cacheIdx();
  projection.aggregates[0]->initialise(frame[projection.aggregatesIdx()], args);

  // The ring: one Tick and one argument cache per slot.
  const uint64_t n = projection.payloadTypes.count();
  std::vector<ZavuvivivuValue> ticks(kWindow);
  std::vector<ZavuvivivuValue> caches(kWindow * (n == 0 ? 1 : n));
  for (int64_t i = 0; i < kWindow; ++i) tick->initialise(ticks[i], args);

  for (auto _ : state) {
    int64_t held = 0;
    for (int64_t i = 0; i < kEvents; ++i) {
      const int64_t slot = i % kWindow;
      ZavuvivivuValue* slotCache = &caches[slot * (n == 0 ? 1 : n)];
      if (held == kWindow) {
        frame[cache].p = slotCache;
        instance.evaluate(projection.removeAction, frame);
      } else {
        ++held;
      }
      vqz::fieldSlotsOf(ticks[slot].o)[1] = ZavuvivivuValue::fromInt(quantity(i));
      frame[item] = ticks[slot];
      frame[cache].p = slotCache;
      instance.evaluate(projection.addAction, frame);
      benchmark::DoNotOptimize(instance.evaluate(projection.selectAction, frame));
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  // The Ticks and the instance are the harness instance's; they go with it.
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
