// vqtl::HashMap and vqtl::HashSet against std::unordered_map and
// std::unordered_set, with 64-bit integer, borrowed-text (const char*) and
// std::string keys: building a container by inserts, and looking every key up
// in shuffled order. The const char* baselines hash and compare the texts, as
// the vqtl containers do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vqtl/HashMap.h"
#include "vqtl/HashSet.h"

namespace {

// Hashing a const char* with std::hash directly would hash the address. The view takes the text up
// to its closing zero, so the pointer must not be null.
struct TextHash {
  size_t operator()(const char* text) const { return std::hash<std::string_view>()(text); }
};
// Goes with TextHash: two pointers to equal texts compare equal and hash alike, which the
// unordered containers require.
struct TextEqual {
  bool operator()(const char* a, const char* b) const { return strcmp(a, b) == 0; }
};

// Keys and the order they are looked up in, fixed by a seed.
struct Data {
  std::vector<uint64_t> numbers;
  std::vector<std::string> strings;
  // Borrowed from strings, so these are valid only while that vector is left unchanged.
  std::vector<const char*> texts;
  std::vector<size_t> lookupOrder;

  // The fixed seed gives the same keys for the same n on each construction, so the containers
  // being compared are filled with identical data.
  explicit Data(size_t n) {
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < n; ++i) {
      numbers.push_back(rng());
      // Nothing makes these texts distinct. With 100000 draws from 1000000007 possible numbers,
      // about five repeats can be expected, so a container may end up with slightly fewer entries
      // than keys.
      strings.push_back("logger.category." + std::to_string(rng() % 1000000007));
    }
    // Done only after the last string is in place, because growing the vector may move the strings
    // and leave earlier pointers dangling.
    for (const std::string& s : strings) texts.push_back(s.c_str());
    for (size_t i = 0; i < n; ++i) lookupOrder.push_back(i);
    // Without the shuffle, lookups would follow insertion order and could gain from entries lying
    // next to each other in memory.
    std::shuffle(lookupOrder.begin(), lookupOrder.end(), rng);
  }
};

// The second parameter is never read; its type alone selects the overload.
const std::vector<uint64_t>& keysOf(const Data& d, uint64_t*) { return d.numbers; }
const std::vector<const char*>& keysOf(const Data& d, const char**) { return d.texts; }
const std::vector<std::string>& keysOf(const Data& d, std::string*) { return d.strings; }

// Turns a key type into one of the overloads above: for const char* the null pointer has type
// const char**, which selects texts. A key type without an overload does not compile. The result
// refers into d, so d must outlive it.
template <typename Key>
const std::vector<Key>& keysOf(const Data& d) {
  return keysOf(d, static_cast<Key*>(nullptr));
}

// One insert or lookup through each container's own interface.
template <typename V, typename K, typename U>
void put(vqtl::HashMap<V, K, U>& map, const K& key, V value) {
  // The vqtl map takes the value before the key, in its template arguments as well as in add; the
  // standard maps take the key first.
  map.add(value, key);
}
// For the standard maps. An existing key keeps its first value, since emplace does not overwrite.
template <typename Map>
void put(Map& map, const typename Map::key_type& key, typename Map::mapped_type value) {
  map.emplace(key, value);
}
// The key must be in the map, as the result of find is used without a check.
template <typename V, typename K, typename U>
V get(vqtl::HashMap<V, K, U>& map, const K& key) {
  return map.find(key).value();
}
// An absent key would dereference the end iterator. mapLookup inserts all its keys before the
// first call.
template <typename Map>
typename Map::mapped_type get(Map& map, const typename Map::key_type& key) {
  return map.find(key)->second;
}
template <typename K, typename U>
void put(vqtl::HashSet<K, U>& set, const K& key) {
  set.add(key);
}
// Inserting a key that is already there changes nothing.
template <typename Set>
void put(Set& set, const typename Set::key_type& key) {
  set.insert(key);
}
template <typename K, typename U>
bool has(vqtl::HashSet<K, U>& set, const K& key) {
  return set.contains(key);
}
// A set holds a key at most once, so count gives 0 or 1.
template <typename Set>
bool has(Set& set, const typename Set::key_type& key) {
  return set.count(key) != 0;
}

// Each iteration fills a new map with no space reserved, so growth and the map's destruction are
// part of the measured time. Making the keys is not.
template <typename Map, typename Key>
void mapInsert(benchmark::State& state) {
  // Declared before the map, so with const char* keys the texts outlive the map that points at
  // them.
  Data data(static_cast<size_t>(state.range(0)));
  const auto& keys = keysOf<Key>(data);
  for (auto _ : state) {
    Map map;
    // The value is the key's index. The braces give it exactly the type uint64_t, which has to
    // agree with the map's value type for the vqtl overload of put to be deduced.
    for (size_t i = 0; i < keys.size(); ++i) put(map, keys[i], uint64_t{i});
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The map is filled once, before the loop, so only lookups are timed, and all of them are hits.
template <typename Map, typename Key>
void mapLookup(benchmark::State& state) {
  Data data(static_cast<size_t>(state.range(0)));
  const auto& keys = keysOf<Key>(data);
  Map map;
  for (size_t i = 0; i < keys.size(); ++i) put(map, keys[i], uint64_t{i});
  for (auto _ : state) {
    uint64_t sum = 0;
    // Adding up the values makes the loop depend on each lookup. With 1000 distinct keys the sum
    // is 0 + 1 + ... + 999 = 499500.
    for (size_t i : data.lookupOrder) sum += get(map, keys[i]);
    benchmark::DoNotOptimize(sum);
  }
  // One iteration looks up the whole key list, so the item count is iterations times keys and the
  // rate reported is per lookup.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The set counterpart of mapInsert, again with growth and destruction inside the timed loop.
template <typename Set, typename Key>
void setInsert(benchmark::State& state) {
  Data data(static_cast<size_t>(state.range(0)));
  const auto& keys = keysOf<Key>(data);
  for (auto _ : state) {
    Set set;
    for (const Key& key : keys) put(set, key);
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Measures hits only, as the set already holds all the keys; found therefore ends equal to the
// number of keys, repeats included.
template <typename Set, typename Key>
void setLookup(benchmark::State& state) {
  Data data(static_cast<size_t>(state.range(0)));
  const auto& keys = keysOf<Key>(data);
  Set set;
  for (const Key& key : keys) put(set, key);
  for (auto _ : state) {
    size_t found = 0;
    // Each true counts as one, so no lookup result is left unused.
    for (size_t i : data.lookupOrder) found += has(set, keys[i]);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

using VqtlMapU64 = vqtl::HashMap<uint64_t, uint64_t>;
using StdMapU64 = std::unordered_map<uint64_t, uint64_t>;
using VqtlMapText = vqtl::HashMap<uint64_t, const char*>;
using StdMapText = std::unordered_map<const char*, uint64_t, TextHash, TextEqual>;
using VqtlMapString = vqtl::HashMap<uint64_t, std::string>;
using StdMapString = std::unordered_map<std::string, uint64_t>;
using VqtlSetU64 = vqtl::HashSet<uint64_t>;
using StdSetU64 = std::unordered_set<uint64_t>;
using VqtlSetText = vqtl::HashSet<const char*>;
using StdSetText = std::unordered_set<const char*, TextHash, TextEqual>;
using VqtlSetString = vqtl::HashSet<std::string>;
using StdSetString = std::unordered_set<std::string>;

// The key type given here must be the container's own, because it decides which of the key vectors
// the benchmark reads.
void BM_VqtlHashMap_U64_Insert(benchmark::State& s) { mapInsert<VqtlMapU64, uint64_t>(s); }
void BM_StdUnorderedMap_U64_Insert(benchmark::State& s) { mapInsert<StdMapU64, uint64_t>(s); }
void BM_VqtlHashMap_U64_Lookup(benchmark::State& s) { mapLookup<VqtlMapU64, uint64_t>(s); }
void BM_StdUnorderedMap_U64_Lookup(benchmark::State& s) { mapLookup<StdMapU64, uint64_t>(s); }
// The containers with const char* keys work on the same texts as the std::string ones, but store
// only pointers to them.
void BM_VqtlHashMap_CStr_Insert(benchmark::State& s) { mapInsert<VqtlMapText, const char*>(s); }
void BM_StdUnorderedMap_CStr_Insert(benchmark::State& s) { mapInsert<StdMapText, const char*>(s); }
void BM_VqtlHashMap_CStr_Lookup(benchmark::State& s) { mapLookup<VqtlMapText, const char*>(s); }
void BM_StdUnorderedMap_CStr_Lookup(benchmark::State& s) { mapLookup<StdMapText, const char*>(s); }
void BM_VqtlHashMap_String_Insert(benchmark::State& s) { mapInsert<VqtlMapString, std::string>(s); }
void BM_StdUnorderedMap_String_Insert(benchmark::State& s) { mapInsert<StdMapString, std::string>(s); }
void BM_VqtlHashMap_String_Lookup(benchmark::State& s) { mapLookup<VqtlMapString, std::string>(s); }
void BM_StdUnorderedMap_String_Lookup(benchmark::State& s) { mapLookup<StdMapString, std::string>(s); }

// The sets follow the same pattern as the maps, with no value to store or read back.
void BM_VqtlHashSet_U64_Insert(benchmark::State& s) { setInsert<VqtlSetU64, uint64_t>(s); }
void BM_StdUnorderedSet_U64_Insert(benchmark::State& s) { setInsert<StdSetU64, uint64_t>(s); }
void BM_VqtlHashSet_U64_Lookup(benchmark::State& s) { setLookup<VqtlSetU64, uint64_t>(s); }
void BM_StdUnorderedSet_U64_Lookup(benchmark::State& s) { setLookup<StdSetU64, uint64_t>(s); }
void BM_VqtlHashSet_CStr_Insert(benchmark::State& s) { setInsert<VqtlSetText, const char*>(s); }
void BM_StdUnorderedSet_CStr_Insert(benchmark::State& s) { setInsert<StdSetText, const char*>(s); }
void BM_VqtlHashSet_CStr_Lookup(benchmark::State& s) { setLookup<VqtlSetText, const char*>(s); }
void BM_StdUnorderedSet_CStr_Lookup(benchmark::State& s) { setLookup<StdSetText, const char*>(s); }
void BM_VqtlHashSet_String_Insert(benchmark::State& s) { setInsert<VqtlSetString, std::string>(s); }
void BM_StdUnorderedSet_String_Insert(benchmark::State& s) { setInsert<StdSetString, std::string>(s); }
void BM_VqtlHashSet_String_Lookup(benchmark::State& s) { setLookup<VqtlSetString, std::string>(s); }
void BM_StdUnorderedSet_String_Lookup(benchmark::State& s) { setLookup<StdSetString, std::string>(s); }

// A registry-sized table that fits in cache, and one that does not.
#define VQ_HASH_BENCH(name) BENCHMARK(name)->Arg(1000)->Arg(100000)

// Each line registers two runs, whose argument arrives as state.range(0), the number of keys. A
// benchmark function without a line here is never run. Each vqtl entry is followed by its standard
// counterpart, so the two appear together in the results.
VQ_HASH_BENCH(BM_VqtlHashMap_U64_Insert);
VQ_HASH_BENCH(BM_StdUnorderedMap_U64_Insert);
VQ_HASH_BENCH(BM_VqtlHashMap_U64_Lookup);
VQ_HASH_BENCH(BM_StdUnorderedMap_U64_Lookup);
VQ_HASH_BENCH(BM_VqtlHashMap_CStr_Insert);
VQ_HASH_BENCH(BM_StdUnorderedMap_CStr_Insert);
VQ_HASH_BENCH(BM_VqtlHashMap_CStr_Lookup);
VQ_HASH_BENCH(BM_StdUnorderedMap_CStr_Lookup);
VQ_HASH_BENCH(BM_VqtlHashMap_String_Insert);
VQ_HASH_BENCH(BM_StdUnorderedMap_String_Insert);
VQ_HASH_BENCH(BM_VqtlHashMap_String_Lookup);
VQ_HASH_BENCH(BM_StdUnorderedMap_String_Lookup);
VQ_HASH_BENCH(BM_VqtlHashSet_U64_Insert);
VQ_HASH_BENCH(BM_StdUnorderedSet_U64_Insert);
VQ_HASH_BENCH(BM_VqtlHashSet_U64_Lookup);
VQ_HASH_BENCH(BM_StdUnorderedSet_U64_Lookup);
VQ_HASH_BENCH(BM_VqtlHashSet_CStr_Insert);
VQ_HASH_BENCH(BM_StdUnorderedSet_CStr_Insert);
VQ_HASH_BENCH(BM_VqtlHashSet_CStr_Lookup);
VQ_HASH_BENCH(BM_StdUnorderedSet_CStr_Lookup);
VQ_HASH_BENCH(BM_VqtlHashSet_String_Insert);
VQ_HASH_BENCH(BM_StdUnorderedSet_String_Insert);
VQ_HASH_BENCH(BM_VqtlHashSet_String_Lookup);
VQ_HASH_BENCH(BM_StdUnorderedSet_String_Lookup);

}  // namespace

// Expands to the program's main function, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
