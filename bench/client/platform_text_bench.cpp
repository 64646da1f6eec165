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

#include "../BenchSamples.h"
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

void BM_I2s_Int(benchmark::State& state) {
  char buf[32];
  vqbench::cycleThrough(state, sampleIntegers(), [&](int64_t v) { return i2s_buffered_n(v, buf); });
}
BENCHMARK(BM_I2s_Int);

void BM_StdToChars_Int(benchmark::State& state) {
  char buf[32];
  vqbench::cycleThrough(state, sampleIntegers(), [&](int64_t v) { return std::to_chars(buf, buf + sizeof buf, v).ptr; });
}
BENCHMARK(BM_StdToChars_Int);

void BM_Float64ToChar8_Double(benchmark::State& state) {
  char buf[32];
  vqbench::cycleThrough(state, vqbench::sampleDoubles(), [&](double v) { return Platform::float64ToChar8Len(buf, v); });
}
BENCHMARK(BM_Float64ToChar8_Double);

void BM_StdToChars_Double(benchmark::State& state) {
  char buf[32];
  vqbench::cycleThrough(state, vqbench::sampleDoubles(),
                        [&](double v) { return std::to_chars(buf, buf + sizeof buf, v).ptr; });
}
BENCHMARK(BM_StdToChars_Double);

}  // namespace

BENCHMARK_MAIN();
