// RegexFunctions::matches and search (ICU, UTF-16 copies, the pattern
// compiled on every call) against std::regex compiling its pattern on every
// call too, on a statistic-name check and on pulling numbers out of an
// event-like line.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "types/RegexFunctions.h"

namespace {

using com::veloq::zavuvivivu::RegexFunctions;

const char* const kName = "engine_queue_depth_total";
const char* const kNamePattern = "[a-zA-Z_:][a-zA-Z0-9_:]*";
const char* const kLine = "Tick(\"XYZ\", 101.25, 3000, 17, \"venue-42\", 1.5e3)";
const char* const kNumberPattern = "[0-9]+(\\.[0-9]+)?";

void BM_Regex_Matches(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RegexFunctions::matches(kName, kNamePattern));
}
BENCHMARK(BM_Regex_Matches);

void BM_Baseline_Matches(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_match(kName, std::regex(kNamePattern)));
}
BENCHMARK(BM_Baseline_Matches);

void BM_Regex_Search(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> found = RegexFunctions::search(kLine, kNumberPattern);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_Regex_Search);

void BM_Baseline_Search(benchmark::State& state) {
  const std::string line = kLine;
  for (auto _ : state) {
    std::regex pattern(kNumberPattern);
    std::vector<std::string> found;
    for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it) found.push_back(it->str());
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_Baseline_Search);

}  // namespace

BENCHMARK_MAIN();
