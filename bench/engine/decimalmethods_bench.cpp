// The decimal methods round, floor and formatFixed(2) as ROZ code calls
// them (methodImplementation on the registered method object) against the
// decimal library's own calls and, for formatting, snprintf("%.2f") of a
// double of the same value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/Decimal64.h"
#include "types/CMDecimalMethods.h"
#include "types/ZavuvivivuString.h"
#include "runtime/ZavuvivivuValue.h"

// The library's default configuration, as the engine uses it.
#include <bid_conf.h>
#include <bid_functions.h>

namespace {

using com::veloq::zavuvivivu::CMDecimalFloor;
using com::veloq::zavuvivivu::CMDecimalFormatFixed;
using com::veloq::zavuvivivu::CMDecimalRound;
using com::veloq::zavuvivivu::ZavuvivivuString;
using com::veloq::zavuvivivu::ZavuvivivuValue;

// Each operation is timed in a pair of benchmarks, the engine's method object against direct
// library calls, and all of them cycle through the same pseudo-random samples. The samples are
// made before the timed loop, so parsing and the conversion to double cost nothing in the results.
// The count must stay a power of two, because the loops wrap their index with a mask of kSamples -
// 1.
constexpr size_t kSamples = 1024;

// Prices with two to four decimals, both signs.
std::vector<decimal64> sampleDecimals() {
  // The fixed seed makes every call return the same sequence, which keeps the two sides of a pair
  // on equal inputs.
  std::mt19937_64 random(7);
  std::vector<decimal64> values;
  for (size_t i = 0; i < kSamples; ++i) {
    // The cast comes before the subtraction so that the arithmetic is signed. The range is
    // -10000000 to 9999999; 1234567 with 3 places becomes "1234567e-3", that is 1234.567.
    long long cents = static_cast<long long>(random() % 20000000) - 10000000;
    int places = 2 + static_cast<int>(random() % 3);
    values.push_back(decimal64::parse((std::to_string(cents) + "e-" + std::to_string(places)).c_str()));
  }
  return values;
}

std::vector<double> sampleDoubles() {
  std::vector<double> out;
  for (decimal64 d : sampleDecimals()) {
    _IDEC_flags flags = 0;
    out.push_back(bid64_to_binary64(d.bits(), BID_ROUNDING_TO_NEAREST, &flags));
  }
  return out;
}

void BM_DecimalMethods_Round(benchmark::State& state) {
  std::vector<decimal64> values = sampleDecimals();
  CMDecimalRound method;
  size_t i = 0;
  for (auto _ : state) {
    ZavuvivivuValue args[1];
    // The argument slot takes the decimal's raw 64 bits, not a converted number. The mask wraps
    // the index: 1025 & 1023 is 1.
    args[0].u = values[i++ & (kSamples - 1)].bits();
    benchmark::DoNotOptimize(method.methodImplementation(nullptr, args).second.i);
  }
}
BENCHMARK(BM_DecimalMethods_Round);

void BM_Baseline_Round(benchmark::State& state) {
  std::vector<decimal64> values = sampleDecimals();
  size_t i = 0;
  for (auto _ : state) {
    _IDEC_flags flags = 0;
    uint64_t x = values[i++ & (kSamples - 1)].bits();
    // The inner call rounds ties to even, so 2.5 becomes 2 and 3.5 becomes 4. The outer one
    // truncates, which loses nothing on a value that is already integral.
    benchmark::DoNotOptimize(bid64_to_int64_int(bid64_round_integral_nearest_even(x, &flags), &flags));
  }
}
BENCHMARK(BM_Baseline_Round);

void BM_DecimalMethods_Floor(benchmark::State& state) {
  std::vector<decimal64> values = sampleDecimals();
  CMDecimalFloor method;
  size_t i = 0;
  for (auto _ : state) {
    ZavuvivivuValue args[1];
    args[0].u = values[i++ & (kSamples - 1)].bits();
    benchmark::DoNotOptimize(method.methodImplementation(nullptr, args).second.i);
  }
}
BENCHMARK(BM_DecimalMethods_Floor);

void BM_Baseline_Floor(benchmark::State& state) {
  std::vector<decimal64> values = sampleDecimals();
  size_t i = 0;
  for (auto _ : state) {
    _IDEC_flags flags = 0;
    // One call both rounds towards negative infinity and converts, so -1.25 gives -2.
    benchmark::DoNotOptimize(bid64_to_int64_floor(values[i++ & (kSamples - 1)].bits(), &flags));
  }
}
BENCHMARK(BM_Baseline_Floor);

// Ours makes the result string (an ROZ string value) as well.
void BM_DecimalMethods_FormatFixed(benchmark::State& state) {
  std::vector<decimal64> values = sampleDecimals();
  CMDecimalFormatFixed method;
  size_t i = 0;
  for (auto _ : state) {
    ZavuvivivuValue args[2];
    args[0].u = values[i++ & (kSamples - 1)].bits();
    args[1] = ZavuvivivuValue::fromInt(2);
    ZavuvivivuValue result = method.methodImplementation(nullptr, args).second;
    benchmark::DoNotOptimize(result.o);
    // Each call's result string is freed here, inside the timing; otherwise the strings would pile
    // up over the run.
    delete static_cast<ZavuvivivuString*>(result.o);
  }
}
BENCHMARK(BM_DecimalMethods_FormatFixed);

void BM_Baseline_FormatFixed(benchmark::State& state) {
  std::vector<double> values = sampleDoubles();
  size_t i = 0;
  char out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%.2f", values[i++ & (kSamples - 1)]));
    // The line above keeps only the returned length alive; this makes the compiler treat the
    // characters written to out as used too.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Baseline_FormatFixed);

}  // namespace

BENCHMARK_MAIN();
