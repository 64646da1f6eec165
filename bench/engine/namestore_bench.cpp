// NameStore::lookup from many threads against a std::shared_mutex over a
// std::unordered_map, over the same 1000 names.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace {

using com::veloq::zavuvivivu::NamedObject;
using com::veloq::zavuvivivu::NamedParent;
using com::veloq::zavuvivivu::NameStore;

// Also the modulus both loops use to wrap their index, so it must equal the size of names().
constexpr int kNames = 1000;

// Built once, on the first call, even when several benchmark threads arrive together. Index 123
// gives "bench.pkg3.Type123": ten packages, but the index keeps every name distinct.
std::vector<std::string>& names() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kNames; ++i) made.push_back("bench.pkg" + std::to_string(i % 10) + ".Type" + std::to_string(i));
    return made;
  }();
  return all;
}

// The static initialiser makes the other threads wait until the whole loop is done, so no thread
// starts its lookups on a half-registered set. The lock is held across all registrations, and the
// new objects are not freed here.
void registerNames() {
  static bool done = [] {
    NameStore::Locker locked;
    for (const auto& name : names()) new NamedParent(name.c_str());
    return true;
  }();
  (void)done;
}

struct BaselineTable {
  std::shared_mutex mutex;
  std::unordered_map<std::string, void*> map;
  // The map is filled before baseline() hands it out and is only read afterwards, so shared locks
  // are enough.
  BaselineTable() {
    for (const auto& name : names()) map.emplace(name, nullptr);
  }
};

BaselineTable& baseline() {
  static BaselineTable table;
  return table;
}

void BM_NameStore_Lookup(benchmark::State& state) {
  registerNames();
  const auto& all = names();
  // Spreads the threads over the names: thread 3 starts at 291.
  size_t i = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    NamedObject* found = NameStore::lookup(all[i % kNames], false);
    benchmark::DoNotOptimize(found);
    ++i;
  }
}

void BM_SharedMutexMap_Lookup(benchmark::State& state) {
  BaselineTable& table = baseline();
  const auto& all = names();
  size_t i = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> held(table.mutex);
    auto it = table.map.find(all[i % kNames]);
    benchmark::DoNotOptimize(it);
    ++i;
  }
}

BENCHMARK(BM_NameStore_Lookup)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexMap_Lookup)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
