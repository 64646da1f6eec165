// The built-in aggregates' routine calls and the memory of one aggregated
// window entry.
//
// Calls: "add" of count, float sum and decimal sum through the type's ROZ
// method (MethodImpl::methodImplementation, as the interpreter calls it:
// the instance in the first argument slot) against a direct call of the
// same static function. Both sides add a pool of values in turn.
//
// Entry bytes: what an item in an aggregated window costs the projection
// and its window (the item's value slot, its expiry record and the
// projection's tuple with one cached value) against the 8-byte value
// itself, reported as counters of BM_AggregatedEntryBytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BuiltinAggregateTypes.h"
#include "aggregates/AggregateFamily.h"
#include "aggregates/CountInstance.h"
#include "aggregates/SumInstance.h"
#include "platform/Decimal64.h"
#include "streams/projections/AggregateProjection.h"
#include "streams/network/Expiry.h"
#include "streams/network/Lot.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuType.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
namespace esq = vqz::esq;
using vqz::ZavuvivivuValue;
using vqz::benchsupport::builtinAggregate;

std::vector<ZavuvivivuValue> floats(int64_t n) {
  std::vector<ZavuvivivuValue> pool;
  for (int64_t i = 0; i < n; ++i) pool.push_back(ZavuvivivuValue::fromFloat(0.5 * static_cast<double>(i % 97)));
  return pool;
}

std::vector<ZavuvivivuValue> decimals(int64_t n) {
  std::vector<ZavuvivivuValue> pool;
  for (int64_t i = 0; i < n; ++i) {
    ZavuvivivuValue v;
    v.u = decimal64::fromInt64(i % 97).bits();
    pool.push_back(v);
  }
  return pool;
}

// Adds each value of pool to a fresh instance of type, through the method
// or (Direct) through X::add itself.
template <class X, bool Direct>
void addAll(benchmark::State& state, esq::AggregateType* type, std::vector<ZavuvivivuValue> pool) {
  ZavuvivivuValue instance;
  type->initialise(instance, vqz::ZavuvivivuObjectBase::nullArgs);
  auto* method = static_cast<vqz::ZavuvivivuMethod*>(type->getAddRoutine());
  auto* x = static_cast<X*>(instance.o);
  ZavuvivivuValue slots[2] = {instance, ZavuvivivuValue()};
  for (auto _ : state) {
    for (const ZavuvivivuValue& v : pool) {
      slots[1] = v;
      if constexpr (Direct) {
        benchmark::DoNotOptimize(X::add(x, nullptr, slots + 1));
      } else {
        benchmark::DoNotOptimize(method->methodImplementation(nullptr, slots).second);
      }
    }
  }
  benchmark::DoNotOptimize(x->state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pool.size()));
  instance.o->deepDelete();
}

using FloatSum = esq::SumInstance<esq::traits::FloatTraits>;
using DecimalSum = esq::SumInstance<esq::traits::DecimalTraits>;

void BM_Method_CountAdd(benchmark::State& s) {
  addAll<esq::CountInstance, false>(s, builtinAggregate("count", {}), floats(s.range(0)));
}
void BM_Direct_CountAdd(benchmark::State& s) {
  addAll<esq::CountInstance, true>(s, builtinAggregate("count", {}), floats(s.range(0)));
}
void BM_Method_FloatSumAdd(benchmark::State& s) {
  addAll<FloatSum, false>(s, builtinAggregate("sum", {&vqz::ZavuvivivuType::floatType}), floats(s.range(0)));
}
void BM_Direct_FloatSumAdd(benchmark::State& s) {
  addAll<FloatSum, true>(s, builtinAggregate("sum", {&vqz::ZavuvivivuType::floatType}), floats(s.range(0)));
}
void BM_Method_DecimalSumAdd(benchmark::State& s) {
  addAll<DecimalSum, false>(s, builtinAggregate("sum", {&vqz::ZavuvivivuType::decimalType}), decimals(s.range(0)));
}
void BM_Direct_DecimalSumAdd(benchmark::State& s) {
  addAll<DecimalSum, true>(s, builtinAggregate("sum", {&vqz::ZavuvivivuType::decimalType}), decimals(s.range(0)));
}

// Bytes per aggregated entry of a sum over one integer argument: the
// item's slot in its lot, its expiry record and the projection's tuple
// with one cached value, against the value's 8 bytes.
void BM_AggregatedEntryBytes(benchmark::State& state) {
  const double slot = sizeof(esq::Lot::Item);
  const double expiry = sizeof(esq::Expiry);
  const double tuple = esq::AggregateProjectionTuple::sizeFor(1);
  for (auto _ : state) benchmark::DoNotOptimize(slot + expiry + tuple);
  state.counters["slot"] = slot;
  state.counters["expiry"] = expiry;
  state.counters["tuple"] = tuple;
  state.counters["entry"] = slot + expiry + tuple;
  state.counters["perValueByte"] = (slot + expiry + tuple) / sizeof(ZavuvivivuValue);
}

BENCHMARK(BM_Method_CountAdd)->Arg(1024);
BENCHMARK(BM_Direct_CountAdd)->Arg(1024);
BENCHMARK(BM_Method_FloatSumAdd)->Arg(1024);
BENCHMARK(BM_Direct_FloatSumAdd)->Arg(1024);
BENCHMARK(BM_Method_DecimalSumAdd)->Arg(1024);
BENCHMARK(BM_Direct_DecimalSumAdd)->Arg(1024);
BENCHMARK(BM_AggregatedEntryBytes);

}  // namespace

BENCHMARK_MAIN();
