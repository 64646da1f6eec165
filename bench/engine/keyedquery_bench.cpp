// Keyed queries over 1,000 symbols: a grouped sum over one retain window
// and a sum over a retain window per symbol, each against a baseline that
// keeps the same state in std containers and runs the same compiled hidden
// actions (init, add, remove, select) through MThread::evaluate.
//
// Group. Engine: `retain 100 group by t.sym select sum(t.qty)` over Ticks of
// 1,000 symbols in turn, sent into its context in batches of 10,000
// (parsing outside the timing): its window, Group node and one aggregate
// projection per live group. Baseline: a ring of the last 100 items and a
// std::unordered_map from symbol to (frame, item count): the item leaving
// the ring is removed from its group, which goes when it is empty; the new
// one is added to its group, made (and its init run) when new; the select
// runs for each group that changed, as the projection outputs.
//
// Partition. Engine: `partition by t.sym retain 10 select sum(t.qty)`, the
// same events: its Partition node and one retain window per symbol, all
// feeding one projection. Baseline: a std::unordered_map from symbol to its
// ring of 10; a full ring's oldest item is removed from the sum before the
// new one is added, then the select runs.
//
// The engine's figures include the delivery of each event to the query
// (the context's queue, the matching of the stream's template, the stream
// source), which the baselines do not pay; BM_Engine_PlainRetain, the same
// events through `retain 100 select sum(t.qty)`, shows that part. All
// figures are real time (the engine's work runs on its context's thread).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "EventBatches.h"
#include "aggregates/AggregateType.h"
#include "execution/MThread.h"
#include "streams/network/Params.h"
#include "definitions/StreamDefinitionTable.h"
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

constexpr int kSymbols = 1000;
constexpr int kBatch = 10000;
constexpr int64_t kEvents = 1000000;

int64_t quantity(int64_t i) { return (i * 7919) % 1000; }
std::string symbol(int64_t i) { return "S" + std::to_string(i % kSymbols); }
std::string keyedTick(int i) { return "Tick(\"" + symbol(i) + "\"," + std::to_string(quantity(i)) + ")"; }

constexpr char kDeclarations[] = "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n";

// One compiled query's hidden actions on the interpreter harness's
// instance, and the frames and Ticks the baselines run them on.
class HiddenActions {
 public:
  explicit HiddenActions(const std::string& query)
      : out_(roz_.run(std::string(kDeclarations)
                          .append("monitor M { action onload() { integer s; ")
                          .append(query)
                          .append(" : s {} } }"))) {
    if (!out_.errors.empty()) return;
    auto* monitor = dynamic_cast<vqz::ZavuvivivuTypeDependent*>(roz_.unit().find("M"));
    tick_ = dynamic_cast<vqz::ZavuvivivuType*>(roz_.unit().find("Tick"));
    definition_ = &esq::getStreamQueryDefinition(*monitor, 0);
    query_ = esq::Params(esq::Params::Spec(*definition_));
  }

  const std::string* error() const { return out_.errors.empty() ? nullptr : &out_.errors[0]; }
  const esq::StreamQueryDefinition::AggrProj& projection() const { return *definition_->aggrProj; }
  uint64_t cacheWidth() const {
    const uint64_t n = projection().payloadTypes.count();
    return n == 0 ? 1 : n;
  }
  // A frame of its own (a group's), its aggregate at its first value.
  esq::Params frame() {
    esq::Params made = query_.clone();
    projection().aggregates[0]->initialise(made.values()[projection().aggregatesIdx()], args());
    return made;
  }
  ZavuvivivuValue newTick() {
    ZavuvivivuValue t;
    tick_->initialise(t, args());
    return t;
  }
  // The add (or remove) of item, with its argument cache, on frame.
  void add(esq::Params& frame, ZavuvivivuValue item, int64_t qty, ZavuvivivuValue* cache) {
    ZavuvivivuValue* slots = frame.values();
    vqz::fieldSlotsOf(item.o)[1] = ZavuvivivuValue::fromInt(qty);
    slots[itemSlot()] = item;
    slots[projection().cacheIdx()].p = cache;
    instance().evaluate(projection().addAction, slots);
  }
  void remove(esq::Params& frame, ZavuvivivuValue* cache) {
    ZavuvivivuValue* slots = frame.values();
    slots[projection().cacheIdx()].p = cache;
    instance().evaluate(projection().removeAction, slots);
  }
  void init(esq::Params& frame) { instance().evaluate(projection().initAction, frame.values()); }
  void select(esq::Params& frame) {
    benchmark::DoNotOptimize(instance().evaluate(projection().selectAction, frame.values()));
  }

 private:
  vqz::MThread& instance() { return *harness_.instance; }
  vqz::CorrObjBaseConstructorArgs args() { return vqz::MThread::getCorrObjConsArgs(harness_.instance.get()); }
  uint64_t itemSlot() const { return query_.storage()->spec.count - 1; }

  vqz::testsupport::RozRunner roz_;
  vqz::testsupport::RozRunner::Outcome out_;
  vqz::testsupport::InterpreterHarness harness_;
  vqz::ZavuvivivuType* tick_ = nullptr;
  const esq::StreamQueryDefinition* definition_ = nullptr;
  esq::Params query_;
};

std::vector<std::string> symbols() {
  std::vector<std::string> all;
  for (int i = 0; i < kSymbols; ++i) all.push_back(symbol(i));
  return all;
}

// --- group by ---

void BM_Baseline_GroupsInAnUnorderedMap(benchmark::State& state) {
  constexpr int64_t kWindow = 100;
  HiddenActions actions("from t in all Tick() retain 100 group by t.sym select sum(t.qty)");
  if (const std::string* error = actions.error()) {
    state.SkipWithError(error->c_str());
    return;
  }
  struct GroupState {
    esq::Params frame;
    int64_t items = 0;
  };
  struct Held {
    ZavuvivivuValue tick;
    std::vector<ZavuvivivuValue> cache;
    const std::string* sym = nullptr;
  };
  const std::vector<std::string> syms = symbols();
  std::vector<Held> ring(kWindow);
  for (Held& held : ring) {
    held.tick = actions.newTick();
    held.cache.resize(actions.cacheWidth());
  }
  for (auto _ : state) {
    std::unordered_map<std::string, GroupState> groups;
    int64_t held = 0;
    for (int64_t i = 0; i < kEvents; ++i) {
      Held& slot = ring[i % kWindow];
      if (held == kWindow) {
        auto leaving = groups.find(*slot.sym);
        actions.remove(leaving->second.frame, slot.cache.data());
        actions.select(leaving->second.frame);
        if (--leaving->second.items == 0) groups.erase(leaving);
      } else {
        ++held;
      }
      slot.sym = &syms[i % kSymbols];
      auto [group, made] = groups.try_emplace(*slot.sym);
      if (made) {
        group->second.frame = actions.frame();
        actions.init(group->second.frame);
      }
      actions.add(group->second.frame, slot.tick, quantity(i), slot.cache.data());
      ++group->second.items;
      actions.select(group->second.frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// --- partition by ---

void BM_Baseline_PartitionRingsInAnUnorderedMap(benchmark::State& state) {
  constexpr size_t kWindow = 10;
  HiddenActions actions("from t in all Tick() partition by t.sym retain 10 select sum(t.qty)");
  if (const std::string* error = actions.error()) {
    state.SkipWithError(error->c_str());
    return;
  }
  struct Ring {
    std::vector<ZavuvivivuValue> ticks;
    std::vector<ZavuvivivuValue> caches;
    size_t held = 0;
    size_t next = 0;
  };
  const std::vector<std::string> syms = symbols();
  esq::Params frame = actions.frame();
  actions.init(frame);
  const uint64_t width = actions.cacheWidth();
  for (auto _ : state) {
    std::unordered_map<std::string, Ring> partitions;
    for (int64_t i = 0; i < kEvents; ++i) {
      auto [at, made] = partitions.try_emplace(syms[i % kSymbols]);
      Ring& ring = at->second;
      if (made) {
        for (size_t k = 0; k < kWindow; ++k) ring.ticks.push_back(actions.newTick());
        ring.caches.resize(kWindow * width);
      }
      ZavuvivivuValue* cache = &ring.caches[ring.next * width];
      if (ring.held == kWindow) {
        actions.remove(frame, cache);
      } else {
        ++ring.held;
      }
      actions.add(frame, ring.ticks[ring.next], quantity(i), cache);
      ring.next = (ring.next + 1) % kWindow;
      actions.select(frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_Baseline_GroupsInAnUnorderedMap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_PartitionRingsInAnUnorderedMap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the engine's queries ---

void engineQuery(benchmark::State& state, const std::string& query) {
  vqz::testsupport::RozRunner roz;
  const vqz::testsupport::RozRunner::Outcome out =
      roz.run(std::string(kDeclarations)
                  .append("monitor M { integer n; action onload() { integer s; ")
                  .append(query)
                  .append(" : s { n := s; } } }"));
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors[0].c_str());
    return;
  }
  vqz::benchsupport::dispatchLoop(state, roz, keyedTick, kBatch);
}

void BM_Engine_GroupBy(benchmark::State& state) {
  engineQuery(state, "from t in all Tick() retain 100 group by t.sym select sum(t.qty)");
}
void BM_Engine_PartitionBy(benchmark::State& state) {
  engineQuery(state, "from t in all Tick() partition by t.sym retain 10 select sum(t.qty)");
}
void BM_Engine_PlainRetain(benchmark::State& state) {
  engineQuery(state, "from t in all Tick() retain 100 select sum(t.qty)");
}

BENCHMARK(BM_Engine_GroupBy)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_PartitionBy)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_PlainRetain)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
