// ROZ sequence<integer> values against std::deque<int64_t>: appending,
// reading by index and removing from the front, the operations of queues and
// lists kept in ROZ sequences. The sequence is unowned (pool storage), as a
// sequence of a persistent instance or one that left its pile would be; the
// argument is the number of elements per round. And the collection of an
// instance that keeps a sequence<string> of that many strings (the marking
// of each element by its type's mark function), against copying a
// std::vector<std::string> of the same texts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace {

using com::veloq::zavuvivivu::CorrObjBaseConstructorArgs;
using com::veloq::zavuvivivu::MThread;
using com::veloq::zavuvivivu::ZavuvivivuObjectBaseType;
using com::veloq::zavuvivivu::ZavuvivivuSequence;
using com::veloq::zavuvivivu::ZavuvivivuString;
using com::veloq::zavuvivivu::ZavuvivivuType;
using com::veloq::zavuvivivu::ZavuvivivuValue;

// Freed tables stay in the process for both sides, as in a long-running
// server: otherwise every round pays the kernel's faults on fresh pages.
const bool keepFreedMemory = mallopt(M_TRIM_THRESHOLD, 1 << 30) && mallopt(M_MMAP_THRESHOLD, 1 << 30);

ZavuvivivuSequence* newSequence() {
  return ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, MThread::getCorrObjConsArgs(nullptr), 0, false);
}

void BM_Sequence_Append(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    ZavuvivivuSequence* s = newSequence();
    for (int64_t i = 0; i < n; ++i) s->append(ZavuvivivuValue::fromInt(i), nullptr);
    benchmark::DoNotOptimize(s->size());
    s->del(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Baseline_Append(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    std::deque<int64_t> d;
    for (int64_t i = 0; i < n; ++i) d.push_back(i);
    benchmark::DoNotOptimize(d.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sequence_Index(benchmark::State& state) {
  const int64_t n = state.range(0);
  ZavuvivivuSequence* s = newSequence();
  for (int64_t i = 0; i < n; ++i) s->append(ZavuvivivuValue::fromInt(i), nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += s->lookup(i)->i;
    benchmark::DoNotOptimize(sum);
  }
  s->del(nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Baseline_Index(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::deque<int64_t> d;
  for (int64_t i = 0; i < n; ++i) d.push_back(i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += d.at(static_cast<size_t>(i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sequence_FrontRemoval(benchmark::State& state) {
  const int64_t n = state.range(0);
  ZavuvivivuSequence* s = newSequence();
  for (auto _ : state) {
    state.PauseTiming();
    for (int64_t i = 0; i < n; ++i) s->append(ZavuvivivuValue::fromInt(i), nullptr);
    state.ResumeTiming();
    while (s->size() > 0) s->remove(nullptr, 0);
  }
  s->del(nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Baseline_FrontRemoval(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::deque<int64_t> d;
  for (auto _ : state) {
    state.PauseTiming();
    for (int64_t i = 0; i < n; ++i) d.push_back(i);
    state.ResumeTiming();
    while (!d.empty()) d.pop_front();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Sequence_Collect(benchmark::State& state) {
  const int64_t n = state.range(0);
  MThread owner(nullptr, nullptr, false);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner);
  ZavuvivivuType* type = ZavuvivivuType::seqStringType;
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(type, args, 0, false);
  for (int64_t i = 0; i < n; ++i) {
    s->append(ZavuvivivuValue::fromObject(ZavuvivivuString::create(std::to_string(i), args)), &owner);
  }
  const unsigned root = owner.addVariable(type, ZavuvivivuObjectBaseType::markFunctionOf(type),
                                          ZavuvivivuValue::fromObject(s));
  for (auto _ : state) {
    owner.setMayNeedGC();
    owner.reallygc();
    benchmark::DoNotOptimize(owner.variable(root).o);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Baseline_Collect(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<std::string> held;
  for (int64_t i = 0; i < n; ++i) held.push_back(std::to_string(i));
  for (auto _ : state) {
    std::vector<std::string> copy(held);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Sequence_Append)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Baseline_Append)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Sequence_Index)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Baseline_Index)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Sequence_FrontRemoval)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Baseline_FrontRemoval)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Sequence_Collect)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Baseline_Collect)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
