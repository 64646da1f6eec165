// HiddenAggregateRing: the hidden actions of a monitor's one aggregate query
// (remove for the item leaving, add for the new one with its argument
// cache, select) run through MThread::evaluate on the projection's frame
// over a ring of events, as the projection runs them behind a retain
// window: what the aggregate and the interpreter cost per event, without
// the engine's dispatch and window node.
//
//   benchsupport::hiddenAggregateRing(state,
//       "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
//       "monitor M { action onload() { integer s; from t in all Tick() select sum(t.qty) : s {} } }",
//       "Tick", 1000, 1000000,
//       [](ZavuvivivuValue* fields, int64_t i) { fields[1] = ZavuvivivuValue::fromInt(i % 1000); },
//       [](ZavuvivivuValue selected) { benchmark::DoNotOptimize(selected); });
//
// source declares monitor M, whose onload makes the query (its compile
// errors skip the benchmark), and the event type named event. fill(fields,
// i) writes the i-th event's fields into a ring slot's event; seen gets each
// select's value.
//
// Thread safety: on the benchmark's thread.
#ifndef VQBENCH_ENGINE_HIDDENAGGREGATERING_H
#define VQBENCH_ENGINE_HIDDENAGGREGATERING_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "streams/network/Params.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/RozRunner.h"
#include "types/FieldSlots.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::benchsupport {

template <class Fill, class Seen>
void hiddenAggregateRing(benchmark::State& state, const char* source, const char* event, int64_t ring,
                         int64_t events, Fill fill, Seen seen) {
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out = roz.run(source);
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  auto* monitor = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
  auto* type = dynamic_cast<ZavuvivivuType*>(roz.unit().find(event));
  const esq::StreamQueryDefinition& definition = esq::getStreamQueryDefinition(*monitor, 0);
  const esq::StreamQueryDefinition::AggrProj& projection = *definition.aggrProj;
  testsupport::InterpreterHarness harness;
  MThread& instance = *harness.instance;
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);

  esq::Params params{esq::Params::Spec(definition)};
  ZavuvivivuValue* frame = params.values();
  const uint64_t item = params.storage()->spec.count - 1;
  const unsigned cache = projection.cacheIdx();
  projection.aggregates[0]->initialise(frame[projection.aggregatesIdx()], args);

  // One event and one argument cache (what add gave for the item) per slot;
  // both are the harness instance's and go with it.
  const uint64_t n = projection.payloadTypes.count();
  const uint64_t width = n == 0 ? 1 : n;
  std::vector<ZavuvivivuValue> held(ring);
  std::vector<ZavuvivivuValue> caches(ring * width);
  for (int64_t i = 0; i < ring; ++i) type->initialise(held[i], args);

  for (auto _ : state) {
    int64_t count = 0;
    for (int64_t i = 0; i < events; ++i) {
      const int64_t slot = i % ring;
      ZavuvivivuValue* slotCache = &caches[slot * width];
      if (count == ring) {
        frame[cache].p = slotCache;
        instance.evaluate(projection.removeAction, frame);
      } else {
        ++count;
      }
      fill(fieldSlotsOf(held[slot].o), i);
      frame[item] = held[slot];
      frame[cache].p = slotCache;
      instance.evaluate(projection.addAction, frame);
      seen(instance.evaluate(projection.selectAction, frame).second);
    }
  }
  state.SetItemsProcessed(state.iterations() * events);
}

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
