// ZavuvivivuType::sort (the sort method of ROZ sequences) against the
// standard library's heap sort (std::make_heap then std::sort_heap on a
// std::vector), over 1,000,000 random integers and floats. Each iteration
// copies the same unsorted input in (outside the timing) and sorts it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/CircularBufferPile.h"

namespace {

using com::veloq::zavuvivivu::ZavuvivivuSequence;
using com::veloq::zavuvivivu::ZavuvivivuType;
using com::veloq::zavuvivivu::ZavuvivivuValue;
using Ring = vqtl::CircularBufferPile<ZavuvivivuValue, ZavuvivivuSequence>;

constexpr uint64_t kCount = 1000000;

// The fixed seed gives the ring and vector benchmarks identical input on every run, so their times
// stay comparable. The cast maps generator outputs of 2^63 and above to negative numbers, so both
// signs get sorted.
std::vector<int64_t> randomIntegers() {
  std::mt19937_64 random(42);
  std::vector<int64_t> items(kCount);
  for (int64_t& i : items) i = static_cast<int64_t>(random());
  return items;
}

// Values lie in [-1e6, 1e6) and are never NaN, which would break the ordering that the heap
// functions need from operator<.
std::vector<double> randomFloats() {
  std::mt19937_64 random(43);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  std::vector<double> items(kCount);
  for (double& d : items) d = spread(random);
  return items;
}

// A sequence's ring (no owner, no pile) holding the input's bits.
template <typename T>
void fill(Ring& ring, const std::vector<T>& input) {
  Ring::Context context{nullptr, nullptr};
  vqtl::DummyPersistentCallback none;
  // Only the first call grows the ring. Later calls overwrite its slots in place, which relies on
  // the ring keeping its size between iterations.
  if (ring.empty()) {
    ZavuvivivuValue zero;
    zero.u = 0;
    for (uint64_t i = 0; i < input.size(); ++i) ring.insert(zero, ring.size(), none, context);
  }
  // bit_cast keeps the bit pattern instead of converting: 1.0 is stored as 0x3FF0000000000000, not
  // as integer 1. It compiles only if ZavuvivivuValue has the size of T, 8 bytes here.
  for (uint64_t i = 0; i < input.size(); ++i) ring[i] = std::bit_cast<ZavuvivivuValue>(input[i]);
}

// The ring's slots don't record whether they hold integers or floats, so type must match T. The
// input must hold kCount items, since that count is passed to sort.
template <typename T>
void sortRing(benchmark::State& state, ZavuvivivuType* type, const std::vector<T>& input) {
  Ring ring;
  for (auto _ : state) {
    state.PauseTiming();
    fill(ring, input);
    state.ResumeTiming();
    type->sort(ring, kCount);
    benchmark::ClobberMemory();
  }
  ring.release(Ring::Context{nullptr, nullptr});
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

template <typename T>
void sortVector(benchmark::State& state, const std::vector<T>& input) {
  std::vector<T> items;
  for (auto _ : state) {
    state.PauseTiming();
    items = input;
    state.ResumeTiming();
    // sort_heap requires the heap that make_heap builds, so both calls are timed as one ascending
    // sort.
    std::make_heap(items.begin(), items.end());
    std::sort_heap(items.begin(), items.end());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

// The temporary input lives until sortRing returns, and generating it falls outside the timed
// loop.
void BM_ZavuvivivuTypeSort_Integers(benchmark::State& state) {
  sortRing(state, ZavuvivivuType::integerType, randomIntegers());
}
BENCHMARK(BM_ZavuvivivuTypeSort_Integers)->Unit(benchmark::kMillisecond);

void BM_Baseline_Integers(benchmark::State& state) { sortVector(state, randomIntegers()); }
BENCHMARK(BM_Baseline_Integers)->Unit(benchmark::kMillisecond);

void BM_ZavuvivivuTypeSort_Floats(benchmark::State& state) {
  sortRing(state, ZavuvivivuType::floatType, randomFloats());
}
BENCHMARK(BM_ZavuvivivuTypeSort_Floats)->Unit(benchmark::kMillisecond);

void BM_Baseline_Floats(benchmark::State& state) { sortVector(state, randomFloats()); }
BENCHMARK(BM_Baseline_Floats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
