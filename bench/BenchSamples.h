// Inputs and the timing loop shared by the number-text benchmarks, so that
// each pair of our code and its baseline runs over the very same values.
#ifndef VQ_BENCH_BENCHSAMPLES_H
#define VQ_BENCH_BENCHSAMPLES_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vqbench {

// A mix of what configuration files, event fields and printed doubles hold.
inline std::vector<double> sampleDoubles() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::vector<double> values;
  for (int i = 0; i < 256; ++i) {
    values.push_back(wide(random));                                  // full 17-digit values
    values.push_back(static_cast<double>(random() % 100000) / 100);  // prices
    values.push_back(static_cast<double>(random() % 1000));          // small integers
    uint64_t bits = random() & 0x7fefffffffffffffULL;
    double any;
    memcpy(&any, &bits, sizeof any);
    values.push_back(any);  // anywhere in the range
  }
  return values;
}

// Runs op on one value per iteration, cycling through values.
template <typename T, typename Op>
void cycleThrough(benchmark::State& state, const std::vector<T>& values, Op op) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(values[i]));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}

}  // namespace vqbench

#endif
