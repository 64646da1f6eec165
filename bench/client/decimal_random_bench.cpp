// decimal64 text against the decimal library's own conversion, and
// FastRandomNG against the standard library's 64-bit Mersenne twister.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/Decimal64.h"
#include "platform/FastRandomNG.h"

// The library's default configuration, as libvqclient uses it.
#include <bid_conf.h>
#include <bid_functions.h>

namespace {

// A mix of short and long coefficients over a wide range of exponents.
std::vector<decimal64> sampleValues() {
  // The fixed seed gives both text benchmarks the same values.
  vqsl::FastRandomNG random(1);
  std::vector<decimal64> values;
  // The count must stay a power of two, because the loops below wrap their index with & 1023.
  for (int i = 0; i < 1024; ++i) {
    // The random right shift varies the number of digits: 10^15 shifted by 40 leaves 909, and a
    // shift of 50 leaves a single digit at most.
    int64_t coefficient = random.nextInt64(0, 10000000000000000) >> random.nextInt64(0, 50);
    int64_t exponent = random.nextInt64(-20, 10);
    values.push_back(decimal64::parse((std::to_string(coefficient) + "e" + std::to_string(exponent)).c_str()));
  }
  return values;
}

void BM_Decimal64_ToString(benchmark::State& state) {
  std::vector<decimal64> values = sampleValues();
  char out[decimal64::kMaxTextSize];
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division: after 1023 comes 1024 & 1023, which is 0.
    values[i++ & 1023].toString(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Decimal64_ToString);

void BM_Bid64_ToString(benchmark::State& state) {
  std::vector<decimal64> values = sampleValues();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    // The library adds status bits to flags and does not clear them, so each call starts from
    // zero.
    _IDEC_flags flags = 0;
    bid64_to_string(out, values[i++ & 1023].bits(), &flags);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Bid64_ToString);

void BM_FastRandomNG_NextInt64u(benchmark::State& state) {
  vqsl::FastRandomNG random(42);
  for (auto _ : state) benchmark::DoNotOptimize(random.nextInt64u());
}
BENCHMARK(BM_FastRandomNG_NextInt64u);

void BM_Mt19937_64_Next(benchmark::State& state) {
  // The twister refills its state of 312 words in one go, so the time per iteration averages cheap
  // draws with an occasional costly one.
  std::mt19937_64 random(42);
  for (auto _ : state) benchmark::DoNotOptimize(random());
}
BENCHMARK(BM_Mt19937_64_Next);

void BM_FastRandomNG_NextFloat64(benchmark::State& state) {
  vqsl::FastRandomNG random(42);
  for (auto _ : state) benchmark::DoNotOptimize(random.nextFloat64());
}
BENCHMARK(BM_FastRandomNG_NextFloat64);

void BM_Mt19937_64_UniformReal(benchmark::State& state) {
  std::mt19937_64 random(42);
  // The distribution is half-open: 0.0 can occur, 1.0 is outside its range.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(unit(random));
}
BENCHMARK(BM_Mt19937_64_UniformReal);

void BM_FastRandomNG_NextInt64Range(benchmark::State& state) {
  vqsl::FastRandomNG random(42);
  for (auto _ : state) benchmark::DoNotOptimize(random.nextInt64(-1000, 1000));
}
BENCHMARK(BM_FastRandomNG_NextInt64Range);

void BM_Mt19937_64_UniformInt(benchmark::State& state) {
  std::mt19937_64 random(42);
  // Both ends are inclusive here, so the range holds 2000 values, from -999 to 1000.
  std::uniform_int_distribution<int64_t> range(-999, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(range(random));
}
BENCHMARK(BM_Mt19937_64_UniformInt);

}  // namespace

BENCHMARK_MAIN();
