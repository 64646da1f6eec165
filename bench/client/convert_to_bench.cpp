// convert_to<double>/<long> on string values against strtod/strtoll on the
// same texts: the conversion should cost only its tag dispatch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "connectivity/convert_to.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;

// The mix has fractions, a sign, an exponent, leading blanks and trailing letters. In the
// baselines strtod reads "42abc" as 42, while strtoll stops at the first character that is no
// digit, so "1e6" gives 1 and "0.000125" gives 0.
const char* const kTexts[] = {"3.25", "-17", "1e6", "123456789", "0.000125", "42abc", "  7", "99.5"};

// The baselines read payload.string directly, so these values must stay strings. Callers build the
// vector before their timed loop, which keeps construction out of the measurement.
std::vector<data_t> values() {
  std::vector<data_t> out;
  for (const char* t : kTexts) out.emplace_back(t);
  return out;
}

void BM_Ours_ConvertToDouble(benchmark::State& state) {
  std::vector<data_t> v = values();
  for (auto _ : state)
    for (const data_t& d : v) benchmark::DoNotOptimize(convert_to<double>(d));
  // One iteration converts all eight texts, so items are iterations times eight and the rate is
  // per conversion.
  state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(BM_Ours_ConvertToDouble);

void BM_Baseline_Strtod(benchmark::State& state) {
  std::vector<data_t> v = values();
  for (auto _ : state)
    for (const data_t& d : v) benchmark::DoNotOptimize(std::strtod(d.raw().payload.string, nullptr));
  state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(BM_Baseline_Strtod);

void BM_Ours_ConvertToLong(benchmark::State& state) {
  std::vector<data_t> v = values();
  for (auto _ : state)
    for (const data_t& d : v) benchmark::DoNotOptimize(convert_to<long>(d));
  state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(BM_Ours_ConvertToLong);

void BM_Baseline_Strtoll(benchmark::State& state) {
  std::vector<data_t> v = values();
  for (auto _ : state)
    for (const data_t& d : v) benchmark::DoNotOptimize(std::strtoll(d.raw().payload.string, nullptr, 10));
  state.SetItemsProcessed(state.iterations() * v.size());
}
BENCHMARK(BM_Baseline_Strtoll);

}  // namespace

BENCHMARK_MAIN();
