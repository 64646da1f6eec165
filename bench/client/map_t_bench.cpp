// map_t lookups of string keys against std::unordered_map<std::string, long>.
// "Find" reuses key values (a map_t string key caches its hash in its block,
// as configuration readers and codecs reuse their key values); "FindNew"
// builds each key from a C string first, as a one-off lookup does.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "connectivity/data_t.h"

namespace {

using namespace com::tarnwell::connectivity10_11_1;

// Distinct keys behind one 11-character prefix: i = 0, 1, 2 give field_name_0, field_name_7919 and
// field_name_15838. The largest n used here is 1024, whose last product, 1023 * 7919 = 8101137,
// fits easily in an int.
std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("field_name_" + std::to_string(i * 7919));
  return out;
}

void BM_map_t_Find(benchmark::State& state) {
  std::vector<std::string> keys = names(static_cast<int>(state.range(0)));
  map_t m;
  std::vector<data_t> probes;
  for (size_t i = 0; i < keys.size(); ++i) {
    m[data_t(keys[i])] = data_t(static_cast<long>(i));
    // A second data_t of the same text, so the lookups do not probe with the very object used to
    // insert. It is built before the timed loop, which keeps its construction out of the figure.
    probes.emplace_back(keys[i]);
  }
  for (auto _ : state) {
    for (const data_t& k : probes) benchmark::DoNotOptimize(m.find(k));
  }
  // One item is one lookup, so the rates for 16 and 1024 keys compare directly.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

void BM_UnorderedMap_Find(benchmark::State& state) {
  std::vector<std::string> keys = names(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, long> m;
  for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = static_cast<long>(i);
  for (auto _ : state) {
    for (const std::string& k : keys) benchmark::DoNotOptimize(m.find(k));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_map_t_FindNew(benchmark::State& state) {
  std::vector<std::string> keys = names(static_cast<int>(state.range(0)));
  map_t m;
  for (size_t i = 0; i < keys.size(); ++i) m[data_t(keys[i])] = data_t(static_cast<long>(i));
  for (auto _ : state) {
    // The temporary key lives until the end of the statement, so both its construction and its
    // destruction are timed.
    for (const std::string& k : keys) benchmark::DoNotOptimize(m.find(data_t(k.c_str())));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_UnorderedMap_FindNew(benchmark::State& state) {
  std::vector<std::string> keys = names(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, long> m;
  for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = static_cast<long>(i);
  for (auto _ : state) {
    // Looking up k itself would time the search alone. Going through c_str() makes this side find
    // the length and copy the text for each key too.
    for (const std::string& k : keys) benchmark::DoNotOptimize(m.find(std::string(k.c_str())));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

BENCHMARK(BM_map_t_Find)->Arg(16)->Arg(1024);
BENCHMARK(BM_UnorderedMap_Find)->Arg(16)->Arg(1024);
BENCHMARK(BM_map_t_FindNew)->Arg(16)->Arg(1024);
BENCHMARK(BM_UnorderedMap_FindNew)->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
