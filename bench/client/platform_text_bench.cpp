// Platform number text against the standard library's std::to_chars over the
// same inputs: i2s_buffered_n against to_chars of the integer, and
// Platform::float64ToChar8Len against shortest to_chars of the double (which
// writes digits only in its own layout; ours adds the system's layout).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/IntegerText.h"
#include "platform/Platform.h"

namespace {

// Counters and ids: mostly short values, some long ones, a few negative.
std::vector<int64_t> sampleIntegers() {
  std::mt19937_64 random(42);
  std::vector<int64_t> values;
  for (int i = 0; i < 256; ++i) {
    values.push_back(static_cast<int64_t>(random() % 100));
    values.push_back(static_cast<int64_t>(random() % 100000));
    values.push_back(-static_cast<int64_t>(random() % 10000000));
    values.push_back(static_cast<int64_t>(random()));
  }
  return values;
}

std::vector<double> sampleDoubles() {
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

void BM_I2s_Int(benchmark::State& state) {
  std::vector<int64_t> values = sampleIntegers();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(i2s_buffered_n(values[i], buf));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_I2s_Int);

void BM_StdToChars_Int(benchmark::State& state) {
  std::vector<int64_t> values = sampleIntegers();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, values[i]).ptr);
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_StdToChars_Int);

void BM_Float64ToChar8_Double(benchmark::State& state) {
  std::vector<double> values = sampleDoubles();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Platform::float64ToChar8Len(buf, values[i]));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_Float64ToChar8_Double);

void BM_StdToChars_Double(benchmark::State& state) {
  std::vector<double> values = sampleDoubles();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, values[i]).ptr);
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_StdToChars_Double);

}  // namespace

BENCHMARK_MAIN();
