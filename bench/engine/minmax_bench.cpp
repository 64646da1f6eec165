// The min and max aggregates against their plain-library baselines:
// - BM_Ours_BoundedMinRetain1000 / BM_Baseline_MultisetRetain1000: a bounded
//   integer min over a sliding window of 1,000 out of 1,000,000 values (add,
//   remove and value through the ROZ method objects) against
//   std::multiset<int64_t> doing the same insert, erase and first element.
// - BM_Ours_UnboundedFloatMax / BM_Baseline_FloatMaxLoop: an unbounded float
//   max over 1,000,000 values through "add", then "value", against a loop
//   with the same NaN test and comparison.
// - BM_Ours_PersistBounded / BM_Baseline_TableUpdateRows: the snapshot of
//   bounded instances with 10,000 changed values among them (1,000 instances
//   of 1,000 distinct values, 10 changed each; then 10 instances of 100,000
//   distinct values, 1,000 changed each) against 10,000 Table::updateRow
//   calls and their commit on a value table holding as many rows: the cost
//   follows the changes, not the windows.
// - BM_Ours_RecoverBounded / BM_Baseline_ReadRows: the recovery of 1,000
//   instances of 100 values each (the type's object rows, then one scan of
//   its value table) against reading the same rows from the store alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "BuiltinAggregateTypes.h"
#include "aggregates/AggregateFamily.h"
#include "aggregates/MinType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
using vqz::ZavuvivivuValue;
using vqz::benchsupport::builtinAggregate;

constexpr int64_t kValues = 1000000;
constexpr int64_t kWindow = 1000;

int64_t integerAt(int64_t i) { return (i * 7919) % 100003; }
double floatAt(int64_t i) { return 0.25 * static_cast<double>((i * 7919) % 1000003); }

vqz::ZavuvivivuMethod* method(vqz::ZavuvivivuRoutine* routine) { return static_cast<vqz::ZavuvivivuMethod*>(routine); }

// --- bounded min over a sliding window ---

void BM_Ours_BoundedMinRetain1000(benchmark::State& state) {
  esq::AggregateType* type = builtinAggregate("min", {&vqz::ZavuvivivuType::integerType}, esq::AggregateType::bounded);
  auto* add = method(type->getAddRoutine());
  auto* remove = method(type->getRemoveRoutine());
  auto* value = method(type->getValueRoutine());
  for (auto _ : state) {
    ZavuvivivuValue instance;
    type->initialise(instance, vqz::ZavuvivivuObjectBase::nullArgs);
    int64_t sum = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      ZavuvivivuValue slots[2] = {instance, ZavuvivivuValue::fromInt(integerAt(i))};
      add->methodImplementation(nullptr, slots);
      if (i >= kWindow) {
        slots[1] = ZavuvivivuValue::fromInt(integerAt(i - kWindow));
        remove->methodImplementation(nullptr, slots);
      }
      sum += value->methodImplementation(nullptr, slots).second.i;
    }
    benchmark::DoNotOptimize(sum);
    instance.o->deepDelete();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Baseline_MultisetRetain1000(benchmark::State& state) {
  for (auto _ : state) {
    std::multiset<int64_t> window;
    int64_t sum = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      window.insert(integerAt(i));
      if (i >= kWindow) window.erase(window.find(integerAt(i - kWindow)));
      sum += *window.begin();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(BM_Ours_BoundedMinRetain1000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_MultisetRetain1000)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- unbounded float max ---

std::vector<double> floatPool() {
  std::vector<double> pool;
  for (int64_t i = 0; i < kValues; ++i) pool.push_back(i % 1000 == 999 ? 0.0 / 0.0 : floatAt(i));
  return pool;
}

void BM_Ours_UnboundedFloatMax(benchmark::State& state) {
  esq::AggregateType* type = builtinAggregate("max", {&vqz::ZavuvivivuType::floatType}, esq::AggregateType::unbounded);
  auto* add = method(type->getAddRoutine());
  auto* value = method(type->getValueRoutine());
  const std::vector<double> pool = floatPool();
  for (auto _ : state) {
    ZavuvivivuValue instance;
    type->initialise(instance, vqz::ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuValue slots[2] = {instance, ZavuvivivuValue()};
    for (double x : pool) {
      slots[1] = ZavuvivivuValue::fromFloat(x);
      add->methodImplementation(nullptr, slots);
    }
    benchmark::DoNotOptimize(value->methodImplementation(nullptr, slots).second);
    instance.o->deepDelete();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Baseline_FloatMaxLoop(benchmark::State& state) {
  const std::vector<double> pool = floatPool();
  for (auto _ : state) {
    double best = 0.0;
    bool full = false;
    for (double x : pool) {
      benchmark::DoNotOptimize(x);
      if (x != x) continue;
      if (!full || best < x) best = x;
      full = true;
    }
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(BM_Ours_UnboundedFloatMax)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_FloatMaxLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- persist: the changed values of many instances ---

constexpr int64_t kChangedRows = 10000;

// The shape of a persist run, range(0) distinct values per instance and
// kChangedRows changed in all, in a store of its own where the bounded
// integer min's tables are open until the run ends.
struct PersistRun {
  explicit PersistRun(const benchmark::State& state)
      : distinct(state.range(0)), instances(distinct >= 100000 ? 10 : 1000), changedEach(kChangedRows / instances) {
    type->initPersistenceSchema();
  }
  ~PersistRun() {
    type->table.reset();
    valueTable().reset();
  }
  std::shared_ptr<vqz::persistence::Table<vqz::persistence::StreamsIntegerMinMaxHeader>>& valueTable() {
    return dynamic_cast<esq::MinType<esq::traits::IntegerTraits>*>(type)->valueTable;
  }
  // The value of the k-th changed entry of an instance.
  int64_t changedValue(int64_t k) const { return k * (distinct / changedEach); }

  const int64_t distinct;
  const int64_t instances;
  const int64_t changedEach;
  vqz::testsupport::SnapshotStore store;
  esq::AggregateType* type = builtinAggregate("min", {&vqz::ZavuvivivuType::integerType}, esq::AggregateType::bounded);
};

void BM_Ours_PersistBounded(benchmark::State& state) {
  PersistRun run(state);
  esq::AggregateType* type = run.type;
  {
    vqz::MThread owner{nullptr, nullptr, true};
    owner.setObjId(vqz::Context::nextObjId.fetch_add(1));
    auto* add = method(type->getAddRoutine());
    auto* remove = method(type->getRemoveRoutine());
    std::vector<ZavuvivivuValue> values(static_cast<size_t>(run.instances));
    for (ZavuvivivuValue& v : values) {
      type->initialise(v, vqz::MThread::getCorrObjConsArgs(&owner));
      for (int64_t k = 0; k < run.distinct; ++k) {
        ZavuvivivuValue slots[2] = {v, ZavuvivivuValue::fromInt(k)};
        add->methodImplementation(&owner, slots);
      }
    }
    run.store.snapshot({&owner});
    int64_t round = 0;
    for (auto _ : state) {
      state.PauseTiming();
      // Each round moves one item of changedEach values: in on even rounds,
      // out again on odd ones.
      auto* step = round % 2 == 0 ? add : remove;
      for (ZavuvivivuValue& v : values) {
        for (int64_t k = 0; k < run.changedEach; ++k) {
          ZavuvivivuValue slots[2] = {v, ZavuvivivuValue::fromInt(run.changedValue(k))};
          step->methodImplementation(&owner, slots);
        }
      }
      ++round;
      state.ResumeTiming();
      benchmark::DoNotOptimize(run.store.snapshot({&owner}));
    }
  }  // the instances go with their owner
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

// The same rows written straight to the value table: it first holds the
// same number of rows as the instances' windows, then each round rewrites
// kChangedRows of them.
void BM_Baseline_TableUpdateRows(benchmark::State& state) {
  PersistRun run(state);
  auto& table = run.valueTable();
  std::vector<uint64_t> ids(static_cast<size_t>(run.instances));
  for (uint64_t& id : ids) id = vqz::Context::nextObjId.fetch_add(1);
  auto write = [&table](uint64_t id, int64_t value, int64_t count) {
    vqz::persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(1);
    row.setValue(0, vqz::persistence::INTEGER, vqz::persistence::cellOf(count));
    vqz::persistence::StreamsIntegerMinMaxHeader header(id, value);
    table->updateRow(header, std::move(row));
  };
  for (uint64_t id : ids) {
    for (int64_t k = 0; k < run.distinct; ++k) write(id, k, 1);
  }
  run.store.snapshot({});
  int64_t round = 0;
  for (auto _ : state) {
    for (uint64_t id : ids) {
      for (int64_t k = 0; k < run.changedEach; ++k) write(id, run.changedValue(k), round % 2 + 1);
    }
    ++round;
    benchmark::DoNotOptimize(run.store.snapshot({}));
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

BENCHMARK(BM_Ours_PersistBounded)->Arg(1000)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_TableUpdateRows)->Arg(1000)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

// --- recovery of 1,000 instances of 100 values ---

constexpr int64_t kRecovered = 1000;
constexpr int64_t kValuesEach = 100;

// A store holding the rows of kRecovered instances of kValuesEach values,
// owned by `owner`, which keeps them (and their rows) until the tables are
// closed.
struct RecoveryStore {
  RecoveryStore() {
    owner.setObjId(vqz::Context::nextObjId.fetch_add(1));
    type->initPersistenceSchema();
    auto* add = method(type->getAddRoutine());
    for (int64_t i = 0; i < kRecovered; ++i) {
      ZavuvivivuValue v;
      type->initialise(v, vqz::MThread::getCorrObjConsArgs(&owner));
      ids.push_back(dynamic_cast<vqz::persistence::DirtyableObject*>(v.o)->getObjId());
      for (int64_t k = 0; k < kValuesEach; ++k) {
        ZavuvivivuValue slots[2] = {v, ZavuvivivuValue::fromInt(integerAt(i * kValuesEach + k))};
        add->methodImplementation(&owner, slots);
      }
    }
    store.snapshot({&owner});
  }
  ~RecoveryStore() {
    type->table.reset();
    valueTable().reset();
  }
  std::shared_ptr<vqz::persistence::Table<vqz::persistence::StreamsIntegerMinMaxHeader>>& valueTable() {
    return dynamic_cast<esq::MaxType<esq::traits::IntegerTraits>*>(type)->valueTable;
  }

  vqz::testsupport::SnapshotStore store;
  esq::AggregateType* type = builtinAggregate("max", {&vqz::ZavuvivivuType::integerType}, esq::AggregateType::bounded);
  vqz::MThread owner{nullptr, nullptr, true};
  std::vector<uint64_t> ids;
};

void BM_Ours_RecoverBounded(benchmark::State& state) {
  RecoveryStore rows;
  size_t values = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto recovered = std::make_unique<vqz::MThread>(nullptr, nullptr, true);
    recovered->setObjId(rows.owner.getObjId());
    auto recoverer = std::make_unique<vqz::MThreadRecoverer>();
    recoverer->addInstance(rows.owner.getObjId(), recovered.get());
    state.ResumeTiming();
    rows.type->recoverObjectsImpl(*recoverer);
    recoverer->phase2Objects();
    state.PauseTiming();
    values = 0;
    for (uint64_t id : rows.ids) {
      values += dynamic_cast<esq::PersistableMinInstance<false, esq::traits::IntegerTraits>&>(*recoverer->find(id))
                    .valueCounts.size();
    }
    // The recovered instances go (their rows' removals queued, never
    // written: no further snapshot).
    recoverer.reset();
    recovered.reset();
    state.ResumeTiming();
  }
  state.counters["values"] = static_cast<double>(values);
  state.SetItemsProcessed(state.iterations() * kRecovered * kValuesEach);
}

void BM_Baseline_ReadRows(benchmark::State& state) {
  RecoveryStore rows;
  size_t read = 0;
  for (auto _ : state) {
    read = rows.type->table->readAllRows().size() + rows.valueTable()->readAllRows().size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["rows"] = static_cast<double>(read);
  state.SetItemsProcessed(state.iterations() * kRecovered * kValuesEach);
}

BENCHMARK(BM_Ours_RecoverBounded)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ReadRows)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
