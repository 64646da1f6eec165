// Hashing and comparing the state of an aggregate declared in ROZ: an
// MSAggregateInstance of four integer members through its type's hashImpl
// and equalImpl, against the same fold and comparison written by hand over
// a std::array of four 64-bit words (the member values hashed with the
// primitive word hash, the flag folded in last). Both sides walk a pool of
// instances so that neither is measured on one value held in registers;
// the argument is the pool size.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuPrimitiveType.h"
#include "types/ZavuvivivuType.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;
using vqz::ZavuvivivuValue;
using vqz::esq::AggregateInstance;
using vqz::esq::MSAggregateInstance;
using vqz::esq::MSAggregateType;

using Words = std::array<int64_t, 4>;

// The aggregate type aggbench.state(a, b, c, d: integer), made once.
MSAggregateType* stateType() {
  static MSAggregateType* type = [] {
    vqz::NameStore::makingBuiltins = false;
    vqz::ZavuvivivuType::initialiseTypes();
    vqz::NameStore::Locker lock;
    auto* made = new MSAggregateType(new vqz::esq::AggregateFamily("aggbench", vqz::NameStore::root),
                                     vqz::esq::AggregateType::Sig(), vqz::ZavuvivivuType::integerType);
    for (const char* name : {"a", "b", "c", "d"}) {
      made->addMember(new vqz::ZavuvivivuMember(name, vqz::ZavuvivivuType::integerType));
    }
    return made;
  }();
  return type;
}

Words wordsAt(int64_t i) { return {i, i * 7 + 1, i ^ 0x5555, -i}; }

std::vector<ZavuvivivuValue> instances(int64_t n) {
  std::vector<ZavuvivivuValue> pool;
  for (int64_t i = 0; i < n; ++i) {
    ZavuvivivuValue v;
    stateType()->initialise(v, vqz::ZavuvivivuObjectBase::nullArgs);
    const Words w = wordsAt(i);
    for (unsigned m = 0; m < 4; ++m) static_cast<MSAggregateInstance*>(v.o)->field(m) = ZavuvivivuValue::fromInt(w[m]);
    pool.push_back(v);
  }
  return pool;
}

std::vector<Words> arrays(int64_t n) {
  std::vector<Words> pool;
  for (int64_t i = 0; i < n; ++i) pool.push_back(wordsAt(i));
  return pool;
}

uint64_t handHash(const Words& w, bool flag) {
  uint64_t h = 0;
  for (int64_t word : w) h = ((h << 13) | (h >> 19)) ^ vqz::ZavuvivivuPrimitiveType::mixHash(static_cast<uint64_t>(word));
  return ((h << 13) | (h >> 19)) ^ vqz::ZavuvivivuPrimitiveType::mixHash(flag ? 1 : 0);
}

void BM_MSAggregate_Hash(benchmark::State& state) {
  const std::vector<ZavuvivivuValue> pool = instances(state.range(0));
  MSAggregateType* type = stateType();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const ZavuvivivuValue& v : pool) sum += type->hashImpl(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  for (const ZavuvivivuValue& v : pool) v.o->deepDelete();
}

void BM_Baseline_Hash(benchmark::State& state) {
  const std::vector<Words> pool = arrays(state.range(0));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const Words& w : pool) sum += handHash(w, false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each value against its equal twin of a second pool: every member pair is
// compared.
void BM_MSAggregate_Equal(benchmark::State& state) {
  const std::vector<ZavuvivivuValue> left = instances(state.range(0));
  const std::vector<ZavuvivivuValue> right = instances(state.range(0));
  MSAggregateType* type = stateType();
  for (auto _ : state) {
    int64_t equal = 0;
    for (size_t i = 0; i < left.size(); ++i) equal += type->equalImpl(left[i], right[i]);
    benchmark::DoNotOptimize(equal);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  for (const ZavuvivivuValue& v : left) v.o->deepDelete();
  for (const ZavuvivivuValue& v : right) v.o->deepDelete();
}

void BM_Baseline_Equal(benchmark::State& state) {
  const std::vector<Words> left = arrays(state.range(0));
  const std::vector<Words> right = arrays(state.range(0));
  for (auto _ : state) {
    int64_t equal = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      bool same = true;
      for (unsigned m = 0; m < 4 && same; ++m) same = left[i][m] == right[i][m];
      equal += same;
    }
    benchmark::DoNotOptimize(equal);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MSAggregate_Hash)->Arg(1024);
BENCHMARK(BM_Baseline_Hash)->Arg(1024);
BENCHMARK(BM_MSAggregate_Equal)->Arg(1024);
BENCHMARK(BM_Baseline_Equal)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
