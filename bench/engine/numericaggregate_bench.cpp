// The numeric aggregates (avg, stddev, wavg) at work, each against a
// hand-written baseline in the same binary:
//
// - BM_Method_AvgAddValue / BM_HandWritten_AvgAddValue: avg over 1,000,000
//   floats, "add" then "value" per float through the type's method objects
//   (as the interpreter calls them), against a C++ loop doing the same
//   operations in the same order on the same four fields.
// - BM_Method_DecimalStdDevAdd / BM_Direct_DecimalStdDevLibrary: decimal
//   stddev "add" over 1,000,000 values through the method object, against a
//   loop calling the same decimal operations (decimal64's) directly.
// - BM_Ours_WAvgRetain100 / BM_Baseline_WAvgRing100: the hidden actions of
//   `from t in all T() retain 100 select wavg(t.p, t.w)` (remove of the
//   item leaving a ring of 100, add, select) through MThread::evaluate over
//   1,000,000 events, against a hand-written ring of 100 with running sums.
// - BM_Ours_SnapshotDirtyAvg / BM_Baseline_TableUpdateRows: a snapshot of
//   10,000 dirty persistent avg instances (each writing its row) and its
//   commit, against 10,000 Table::updateRow calls with the same cells and
//   the same commit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "BuiltinAggregateTypes.h"
#include "HiddenAggregateRing.h"
#include "aggregates/AggregateFamily.h"
#include "aggregates/MeanInstance.h"
#include "aggregates/StdDevInstance.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "runtime/ObjectHeader.h"
#include "streams/network/Params.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "types/FieldSlots.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
using vqz::ZavuvivivuValue;
using vqz::benchsupport::builtinAggregate;

constexpr int64_t kValues = 1000000;

// 7919 and 1000 share no factor, so any 1000 consecutive indices give each multiple of 0.25 from 0
// to 249.75 once, in scattered order; i = 1 gives 919, so 229.75. The values are exact in binary
// and never NaN or infinite.
double floatAt(int64_t i) { return 0.25 * static_cast<double>((i * 7919) % 1000); }
// The same scattered sequence as floatAt without the scaling, so whole numbers from 0 to 999.
decimal64 decimalAt(int64_t i) { return decimal64::fromInt64((i * 7919) % 1000); }

// Both avg benchmarks build this pool before their timed loop, so generating the values costs them
// nothing there.
std::vector<ZavuvivivuValue> floatValues() {
  std::vector<ZavuvivivuValue> pool;
  for (int64_t i = 0; i < kValues; ++i) pool.push_back(ZavuvivivuValue::fromFloat(floatAt(i)));
  return pool;
}

// --- avg: method objects against a hand-written loop ---

void BM_Method_AvgAddValue(benchmark::State& state) {
  esq::AggregateType* type = builtinAggregate("avg", {&vqz::ZavuvivivuType::floatType});
  auto* add = static_cast<vqz::ZavuvivivuMethod*>(type->getAddRoutine());
  auto* value = static_cast<vqz::ZavuvivivuMethod*>(type->getValueRoutine());
  const std::vector<ZavuvivivuValue> pool = floatValues();
  for (auto _ : state) {
    ZavuvivivuValue instance;
    // A new instance for each iteration, so every pass averages the same million values from an
    // empty state.
    type->initialise(instance, vqz::ZavuvivivuObjectBase::nullArgs);
    // Slot 0 holds the instance and slot 1 the argument. The add and value calls share this array,
    // and only slot 1 is rewritten between floats.
    ZavuvivivuValue slots[2] = {instance, ZavuvivivuValue()};
    for (const ZavuvivivuValue& v : pool) {
      slots[1] = v;
      add->methodImplementation(nullptr, slots);
      benchmark::DoNotOptimize(value->methodImplementation(nullptr, slots).second);
    }
    // Made without an owner, the instance has to be deleted by hand, or each iteration would leave
    // one behind.
    instance.o->deepDelete();
  }
  // One item is an add together with the value call that follows it.
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_HandWritten_AvgAddValue(benchmark::State& state) {
  const std::vector<ZavuvivivuValue> pool = floatValues();
  const double inf = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    double A = 0.0;
    int64_t count = 0, pinf = 0, ninf = 0;
    for (const ZavuvivivuValue& v : pool) {
      const double x = v.f;
      // False only for NaN, which therefore changes neither the mean nor any of the counts.
      if (x == x) {
        // Infinities are only counted. Folded into A, a single one would spoil the running mean
        // for every later value.
        if (x >= inf) {
          ++pinf;
        } else if (x <= -inf) {
          ++ninf;
        } else {
          count = count + 1;
          // Moves the mean by the new value's share of the difference, which needs count already
          // raised. For 2 then 4, A becomes 2, then (4 - 2) / 2 + 2 = 3.
          A = ((x - A) / static_cast<double>(count)) + A;
        }
      }
      double result;
      // Infinities of both signs have no mean, so the result is NaN; one sign alone outweighs all
      // finite values. With no value counted, the result is NaN too, not the initial 0.
      if (pinf != 0 && ninf != 0)
        result = std::numeric_limits<double>::quiet_NaN();
      else if (pinf != 0)
        result = inf;
      else if (ninf != 0)
        result = -inf;
      else
        result = count != 0 ? A : std::numeric_limits<double>::quiet_NaN();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The iteration count is fixed, so both sides work through the same five million floats.
BENCHMARK(BM_Method_AvgAddValue)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWritten_AvgAddValue)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- decimal stddev: the method object against the library operations ---

void BM_Method_DecimalStdDevAdd(benchmark::State& state) {
  esq::AggregateType* type = builtinAggregate("stddev", {&vqz::ZavuvivivuType::decimalType});
  auto* add = static_cast<vqz::ZavuvivivuMethod*>(type->getAddRoutine());
  std::vector<ZavuvivivuValue> pool;
  for (int64_t i = 0; i < kValues; ++i) {
    ZavuvivivuValue v;
    // A decimal travels in a value as its raw bits, in the u member, not as a converted number.
    v.u = decimalAt(i).bits();
    pool.push_back(v);
  }
  for (auto _ : state) {
    ZavuvivivuValue instance;
    type->initialise(instance, vqz::ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuValue slots[2] = {instance, ZavuvivivuValue()};
    for (const ZavuvivivuValue& v : pool) {
      slots[1] = v;
      add->methodImplementation(nullptr, slots);
    }
    // Reads the accumulated Q so that the adds have a visible result; this must come before the
    // instance is deleted. The cast has to name the traits of the type asked for above, decimal.
    benchmark::DoNotOptimize(static_cast<esq::StdDevInstance<esq::traits::DecimalTraits>*>(instance.o)->state.Q);
    instance.o->deepDelete();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Direct_DecimalStdDevLibrary(benchmark::State& state) {
  std::vector<decimal64> pool;
  for (int64_t i = 0; i < kValues; ++i) pool.push_back(decimalAt(i));
  for (auto _ : state) {
    decimal64 A = decimal64::fromBits(0);
    decimal64 Q = decimal64::fromBits(0);
    int64_t count = 0, ieee = 0;
    for (const decimal64 x : pool) {
      if (x.isNaN()) continue;
      // Infinities are tallied apart and skip the update, since subtracting the mean from one
      // would carry it into both A and Q.
      if (x == decimal64::DECIMAL64_INFINITY || x == decimal64::DECIMAL64_INFINITY.negate()) {
        ++ieee;
        continue;
      }
      const int64_t n = count;
      const decimal64 next = decimal64::fromInt64(n + 1);
      const decimal64 d = x - A;
      // Adds n / (n + 1) * d * d, where n is the count before this value and d the distance from
      // the old mean. For 2 then 4, Q is 0, then 1/2 * 2 * 2 = 2, which is the sum of squared
      // distances from the mean 3. Regrouping the operations could change the decimal rounding.
      Q = ((decimal64::fromInt64(n) / next) * d) * d + Q;
      count = n + 1;
      A = d / next + A;
    }
    benchmark::DoNotOptimize(Q);
    benchmark::DoNotOptimize(ieee);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(BM_Method_DecimalStdDevAdd)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Direct_DecimalStdDevLibrary)->Iterations(3)->Unit(benchmark::kMillisecond);

// --- wavg over retain 100: the query's hidden actions against a ring ---

constexpr int64_t kRing = 100;

// Cycles through the whole numbers 1 to 7, so a total over at least one item is never zero.
double weightAt(int64_t i) { return 1.0 + static_cast<double>(i % 7); }

void BM_Baseline_WAvgRing100(benchmark::State& state) {
  std::vector<double> values(kRing), weights(kRing);
  for (auto _ : state) {
    double sum = 0.0, total = 0.0;
    int64_t held = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      // Once the ring is full, this slot holds the item that is exactly 100 older: event 250 uses
      // slot 50, last written by event 150. That item must leave both sums before it is
      // overwritten below.
      const int64_t slot = i % kRing;
      if (held == kRing) {
        total = total - weights[slot];
        sum = sum - (values[slot] * weights[slot]);
      } else {
        ++held;
      }
      values[slot] = floatAt(i);
      weights[slot] = weightAt(i);
      total = total + weights[slot];
      sum = sum + (values[slot] * weights[slot]);
      // The item just added keeps total at 1 or more. Whole weights and quarter-step values also
      // keep both sums exact, so a million removals and additions build up no rounding error.
      benchmark::DoNotOptimize(sum / total);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Ours_WAvgRetain100(benchmark::State& state) {
  // The ring size passed here has to agree with the "retain 100" in the query text, and "T" with
  // the event it declares.
  vqz::benchsupport::hiddenAggregateRing(
      state,
      "using com.veloq.aggregates.wavg;\nevent T { float p; float w; }\n"
      "monitor M { action onload() { float s; from t in all T() retain 100 select wavg(t.p, t.w) : s {} } }",
      "T", kRing, kValues,
      [](ZavuvivivuValue* fields, int64_t i) {
        // Fields follow the order of the event's declaration, p then w, and take the same values
        // as the baseline's ring.
        fields[0] = ZavuvivivuValue::fromFloat(floatAt(i));
        fields[1] = ZavuvivivuValue::fromFloat(weightAt(i));
      },
      [](ZavuvivivuValue average) { benchmark::DoNotOptimize(average); });
}

BENCHMARK(BM_Baseline_WAvgRing100)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_WAvgRetain100)->Iterations(3)->Unit(benchmark::kMillisecond);

// --- a snapshot of dirty avg instances against the rows written by hand ---

constexpr int kInstances = 10000;

void BM_Ours_SnapshotDirtyAvg(benchmark::State& state) {
  esq::AggregateType* type = builtinAggregate("avg", {&vqz::ZavuvivivuType::floatType});
  vqz::testsupport::SnapshotStore store;
  type->initPersistenceSchema();
  {
    // The inner scope ends the owner, and its instances with it, before the table is released
    // below.
    vqz::MThread owner{nullptr, nullptr, true};
    owner.setObjId(vqz::Context::nextObjId.fetch_add(1));
    const vqz::CorrObjBaseConstructorArgs& args = vqz::MThread::getCorrObjConsArgs(&owner);
    auto* add = static_cast<vqz::ZavuvivivuMethod*>(type->getAddRoutine());
    std::vector<ZavuvivivuValue> instances(kInstances);
    for (ZavuvivivuValue& v : instances) type->initialise(v, args);
    // Taken outside the timed loop, so that the first snapshot of the newly made instances is not
    // part of the measurement.
    store.snapshot({&owner});
    int64_t i = 0;
    for (auto _ : state) {
      state.PauseTiming();
      // One add to each instance, with the clock stopped, gives the next timed snapshot 10,000
      // changed instances to write.
      for (ZavuvivivuValue& v : instances) {
        ZavuvivivuValue slots[2] = {v, ZavuvivivuValue::fromFloat(floatAt(i++))};
        add->methodImplementation(&owner, slots);
      }
      state.ResumeTiming();
      benchmark::DoNotOptimize(store.snapshot({&owner}));
    }
  }  // the instances go with their owner
  type->table.reset();  // the store goes with the benchmark
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_Baseline_TableUpdateRows(benchmark::State& state) {
  esq::AggregateType* type = builtinAggregate("avg", {&vqz::ZavuvivivuType::floatType});
  vqz::testsupport::SnapshotStore store;
  type->initPersistenceSchema();
  {
    // This second reference to the table ends with the scope, before type->table is reset.
    auto table = type->table;
    std::vector<uint64_t> ids(kInstances);
    // The ids are drawn once, so every iteration updates the same 10,000 rows under the same
    // owner.
    for (uint64_t& id : ids) id = vqz::Context::nextObjId.fetch_add(1);
    const uint64_t owner = vqz::Context::nextObjId.fetch_add(1);
    int64_t i = 0;
    for (auto _ : state) {
      state.PauseTiming();
      std::vector<esq::details::MeanState<esq::traits::FloatTraits>> states(kInstances);
      for (auto& s : states) {
        // The state avg has after a single value: the mean is that value and the count is 1. It is
        // prepared with the clock stopped.
        s.A = floatAt(i++);
        s.count = 1;
      }
      state.ResumeTiming();
      for (int k = 0; k < kInstances; ++k) {
        // Building the row is timed as well. Each call needs a new one, because updateRow is given
        // the row by move.
        vqz::persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
        states[k].write(row);
        vqz::persistence::ObjectHeader header(owner, ids[k]);
        table->updateRow(header, std::move(row));
      }
      // No owners are passed, as the rows were already written by hand; what is left to time is
      // the commit.
      benchmark::DoNotOptimize(store.snapshot({}));
    }
  }
  type->table.reset();
  state.SetItemsProcessed(state.iterations() * kInstances);
}

BENCHMARK(BM_Ours_SnapshotDirtyAvg)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_TableUpdateRows)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
