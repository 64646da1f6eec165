// The emit filter test that every emitted event passes through, with no
// filter set and with a filter of 16 channels (looking up a channel that is
// not filtered, the common case). The baseline is a
// std::unordered_set<std::string> under a std::shared_mutex, read-locked
// for every test.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu {
namespace {

const char* const kChannel = "com.example.prices.unfiltered";

std::vector<std::string> channels(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("com.example.channel" + std::to_string(i));
  return names;
}

void BM_Ours_IsEmitFiltered(benchmark::State& state) {
  ZavuvivivuImplementation::setEmitFilter(channels(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ZavuvivivuImplementation::isEmitFiltered(kChannel));
  ZavuvivivuImplementation::setEmitFilter({});
}

void BM_Baseline_IsEmitFiltered(benchmark::State& state) {
  std::shared_mutex mutex;
  std::unordered_set<std::string> filtered;
  for (const std::string& name : channels(static_cast<int>(state.range(0)))) filtered.insert(name);
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> held(mutex);
    benchmark::DoNotOptimize(filtered.count(kChannel) != 0);
  }
}

BENCHMARK(BM_Ours_IsEmitFiltered)->Arg(0)->Arg(16);
BENCHMARK(BM_Baseline_IsEmitFiltered)->Arg(0)->Arg(16);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
