// HashMap with string keys against std::unordered_map<std::string, void*>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vqcommon/vq_hashmap.h"

namespace {

std::vector<std::string> makeKeys(size_t n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  // Distinct indexes give distinct keys: 0, 7919, 15838 and so on. All share a 16-character
  // prefix, so comparing two different keys has to pass it before they differ.
  for (size_t i = 0; i < n; ++i) keys.push_back("logger.category." + std::to_string(i * 7919));
  return keys;
}

// The index is shifted by one so that index 0 does not become a null pointer. The pointers are
// mere tags and must not be dereferenced.
void* valueOf(size_t i) { return reinterpret_cast<void*>(i + 1); }

void BM_VqHashMap_Insert(benchmark::State& state) {
  std::vector<std::string> keys = makeKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    HashMap map;
    vq_HashMap_init(&map, vq_String_hash, vq_String_compare, nullptr, nullptr, 0, false);
    // The map is handed pointers into the strings of keys, so keys must outlive the map and stay
    // unchanged while it is in use.
    for (size_t i = 0; i < keys.size(); ++i) vq_HashMap_addQuick(&map, keys[i].c_str(), valueOf(i));
    benchmark::DoNotOptimize(map.count);
    // Cleanup is inside the timed loop, matching the std side, where the map's destructor runs at
    // the end of each iteration.
    vq_HashMap_cleanup(&map);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMap_Insert(benchmark::State& state) {
  std::vector<std::string> keys = makeKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, void*> map;
    // Emplacing copies the key into a new std::string, and that copy is part of the time measured
    // here.
    for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], valueOf(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VqHashMap_Lookup(benchmark::State& state) {
  std::vector<std::string> keys = makeKeys(static_cast<size_t>(state.range(0)));
  HashMap map;
  vq_HashMap_init(&map, vq_String_hash, vq_String_compare, nullptr, nullptr, 0, false);
  for (size_t i = 0; i < keys.size(); ++i) vq_HashMap_addQuick(&map, keys[i].c_str(), valueOf(i));
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(vq_HashMap_findValue(&map, key.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  vq_HashMap_cleanup(&map);
}

void BM_StdUnorderedMap_Lookup(benchmark::State& state) {
  std::vector<std::string> keys = makeKeys(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, void*> map;
  for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], valueOf(i));
  for (auto _ : state) {
    // The iterator is dereferenced without a check against end(), which holds because every key
    // looked up was inserted above.
    for (const std::string& key : keys) benchmark::DoNotOptimize(map.find(key)->second);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_VqHashMap_Insert)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdUnorderedMap_Insert)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_VqHashMap_Lookup)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdUnorderedMap_Lookup)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
