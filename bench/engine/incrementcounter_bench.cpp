// integer.incrementCounter (CMIntegerIncrementCounter::increment: the key
// copied into a std::string, one lookup-or-insert under the Mutex
// "incrementCounterMutex", the increment) against the plain alternative:
// std::mutex over std::unordered_map<std::string, int64_t> taking the same
// key text. 8 threads walk 1000 keys, each thread from its own offset;
// persistence is off, so no key is marked changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/CMIntegerMethods.h"

namespace {

using com::veloq::zavuvivivu::CMIntegerIncrementCounter;

constexpr size_t kKeys = 1000;
constexpr int kThreads = 8;

const std::vector<std::string>& keys() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> k;
    for (size_t i = 0; i < kKeys; ++i) k.push_back("counter.key." + std::to_string(i));
    return k;
  }();
  return all;
}

template <typename Increment>
void run(benchmark::State& state, Increment&& increment) {
  const std::vector<std::string>& k = keys();
  size_t i = static_cast<size_t>(state.thread_index()) * 131;
  for (auto _ : state) {
    benchmark::DoNotOptimize(increment(k[i % kKeys].c_str()));
    ++i;
  }
}

void BM_IncrementCounter_EightThreads(benchmark::State& state) {
  run(state, [](const char* key) { return CMIntegerIncrementCounter::increment(key); });
}

std::mutex baselineMutex;
std::unordered_map<std::string, int64_t> baselineMap;

void BM_Baseline_EightThreads(benchmark::State& state) {
  run(state, [](const char* key) {
    std::lock_guard<std::mutex> lock(baselineMutex);
    return ++baselineMap[std::string(key)];
  });
}

}  // namespace

BENCHMARK(BM_IncrementCounter_EightThreads)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_Baseline_EightThreads)->Threads(kThreads)->UseRealTime();

BENCHMARK_MAIN();
