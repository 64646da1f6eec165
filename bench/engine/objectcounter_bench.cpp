// The memory profile's tally: a million object reports over 20 kinds, one
// by one (addObject) and shared (addSharedObject, 50,000 distinct
// addresses reported 20 times each), against a hand-written tally in a
// std::unordered_map<std::string, ...> in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/ObjectCounter.h"

namespace {

using com::veloq::zavuvivivu::memprofiler::ObjectCounter;

// These divide evenly: 50,000 reports for each kind and 20 for each address. As 50,000 is also a
// multiple of 20, an address comes back with the same kind every time, which leaves 2,500
// addresses to a kind.
constexpr int kReports = 1000000;
constexpr int kKinds = 20;
constexpr int kAddresses = 50000;

const std::vector<std::string>& kinds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> k;
    for (int i = 0; i < kKinds; ++i) k.push_back("com.example.orders.Kind" + std::to_string(i));
    return k;
  }();
  return names;
}

// Invented addresses 16 bytes apart, to be used as keys and never dereferenced. Reports 1 and
// 50,001 both give 0x10010.
const void* address(int i) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(0x10000 + 16 * (i % kAddresses))); }

struct Tally {
  uint64_t count = 0;
  uint64_t bytes = 0;
};

void BM_Ours_AddObject(benchmark::State& state) {
  const auto& k = kinds();
  for (auto _ : state) {
    // A new counter for each iteration, so its construction and destruction are timed too, as they
    // are for the baseline's map.
    ObjectCounter counter;
    // Sizes run from 16 to 79 and start again every 64 reports.
    for (int i = 0; i < kReports; ++i) counter.addObject(k[i % kKinds], 16 + (i & 63));
    benchmark::DoNotOptimize(counter.totalBytes());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kReports);
}
BENCHMARK(BM_Ours_AddObject)->Unit(benchmark::kMillisecond);

void BM_Baseline_AddObject(benchmark::State& state) {
  const auto& k = kinds();
  for (auto _ : state) {
    std::unordered_map<std::string, Tally> tally;
    for (int i = 0; i < kReports; ++i) {
      // The first report of a kind inserts a zeroed Tally, so no separate check is needed.
      Tally& t = tally[k[i % kKinds]];
      ++t.count;
      t.bytes += 16 + (i & 63);
    }
    uint64_t total = 0;
    for (const auto& [kind, t] : tally) total += t.bytes;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kReports);
}
BENCHMARK(BM_Baseline_AddObject)->Unit(benchmark::kMillisecond);

void BM_Ours_AddSharedObject(benchmark::State& state) {
  const auto& k = kinds();
  for (auto _ : state) {
    ObjectCounter counter;
    for (int i = 0; i < kReports; ++i) counter.addSharedObject(address(i), k[i % kKinds], 32);
    benchmark::DoNotOptimize(counter.totalBytes());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kReports);
}
BENCHMARK(BM_Ours_AddSharedObject)->Unit(benchmark::kMillisecond);

void BM_Baseline_AddSharedObject(benchmark::State& state) {
  const auto& k = kinds();
  for (auto _ : state) {
    std::unordered_map<std::string, std::unordered_map<const void*, uint64_t>> tally;
    // emplace leaves an address that is already present alone, so repeats add nothing: the total
    // is 50,000 * 32 = 1,600,000 bytes, not 32,000,000.
    for (int i = 0; i < kReports; ++i) tally[k[i % kKinds]].emplace(address(i), 32);
    uint64_t total = 0;
    for (const auto& [kind, addresses] : tally) {
      for (const auto& [a, bytes] : addresses) total += bytes;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kReports);
}
BENCHMARK(BM_Baseline_AddSharedObject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
