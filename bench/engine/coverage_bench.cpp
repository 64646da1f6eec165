// The coverage report text of 100,000 CODE records (100 files of 1,000
// lines) from the collector (writeCoverageLocked) against a hand-written
// std::to_chars loop over the same set of records in the same run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <mutex>
#include <set>
#include <string>

#include "interpreter/CoverageReport.h"

namespace {

using com::veloq::zavuvivivu::CoverageReport;

// A fixed set of distinct keys is built once and feeds both benchmarks, so they render the same
// records. One loads the keys into the process-wide report and times only the rendering under its
// mutex; the other walks the set itself and appends each field to a string. Items are records, so
// the two rates compare directly.
constexpr int kRecords = 100000;

const std::set<CoverageReport::key>& records() {
  static const std::set<CoverageReport::key> keys = [] {
    std::set<CoverageReport::key> k;
    for (int i = 0; i < kRecords; ++i) {
      k.insert({"monitors/orders/Orders" + std::to_string(i % 100) + ".mon", uint64_t(i / 100 + 1), uint64_t(i % 3)});
    }
    return k;
  }();
  return keys;
}

void BM_Ours_WriteCoverage(benchmark::State& state) {
  CoverageReport& report = CoverageReport::coverageReport;
  {
    // The block drops the mutex before the reportCode loop below, which runs without holding it.
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    report.resetLocked(false);
  }
  for (const auto& k : records()) report.reportCode(k);
  for (auto _ : state) {
    std::lock_guard<com::veloq::Mutex> lock(report.mutex);
    benchmark::DoNotOptimize(report.writeCoverageLocked(""));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_Ours_WriteCoverage)->Unit(benchmark::kMillisecond);

void BM_Baseline_WriteCoverage(benchmark::State& state) {
  const auto& keys = records();
  for (auto _ : state) {
    std::string out = "COVERAGE\n";
    // Twenty characters hold the largest uint64_t; to_chars writes no terminator, so the append
    // ends at the returned pointer.
    char digits[20];
    for (const auto& k : keys) {
      out += "CODE,";
      out.append(digits, std::to_chars(digits, digits + sizeof(digits), k.line).ptr);
      out += ',';
      out.append(digits, std::to_chars(digits, digits + sizeof(digits), k.id).ptr);
      out += ',';
      out += k.file;
      out += '\n';
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_Baseline_WriteCoverage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
