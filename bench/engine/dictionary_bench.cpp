// Dictionary insert, lookup and remove of 10,000 entries, with integer and
// string keys: the engine's dictionary against std::unordered_map in the
// same run. Lookups and removals visit the keys in a shuffled order (the
// same for both), not in insertion order. Both sides run with malloc told
// to keep freed memory (no trimming, no mmap for tables), as a server that
// keeps running does, so that neither pays the kernel for fresh pages on
// every iteration.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/NameStore.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuString.h"

namespace {

using namespace com::veloq::zavuvivivu;

// No benchmark here sets an item count, so a reported time covers a whole pass over this many
// entries, not one operation. It also sizes the key lists and the shuffled order, so an index into
// any of them must stay below it.
constexpr int kEntries = 10000;

// The value type is fixed to integer, so only the key type varies between cases. The lock lasts
// until the function returns, so it covers the type lookup, and callers come here before their
// timed loop starts.
ZavuvivivuDictionaryType* typeOf(ZavuvivivuType* key) {
  NameStore::Locker lock;
  return ZavuvivivuDictionaryType::getDictionaryType(key, ZavuvivivuType::integerType, nullptr);
}

// Keys in a scattered order, the same for both sides.
int64_t keyAt(int i) { return (static_cast<int64_t>(i) * 2654435761LL) % 1000003; }

// Built on the first call and kept for the life of the process, so later iterations reuse the same
// string objects instead of creating them again.
const std::vector<ZavuvivivuValue>& stringKeys() {
  static const std::vector<ZavuvivivuValue> keys = [] {
    std::vector<ZavuvivivuValue> v;
    for (int i = 0; i < kEntries; ++i) {
      v.push_back(ZavuvivivuValue::fromObject(
          ZavuvivivuString::create("key-" + std::to_string(keyAt(i)), ZavuvivivuObjectBase::nullArgs)));
    }
    return v;
  }();
  return keys;
}

// Uses the same formula as stringKeys(), so entry i has the same text on both sides.
const std::vector<std::string>& baselineStringKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kEntries; ++i) v.push_back("key-" + std::to_string(keyAt(i)));
    return v;
  }();
  return keys;
}

// A fixed shuffle of the entry numbers.
const std::vector<int>& shuffled() {
  // The list is a permutation of 0 to 9999: a lookup pass finds each entry once, and a removal
  // pass leaves the container empty.
  static const std::vector<int> order = [] {
    std::vector<int> v(kEntries);
    for (int i = 0; i < kEntries; ++i) v[i] = i;
    // The fixed seed repeats the order from run to run. Another standard library may give another
    // order, since the standard fixes the output of mt19937 but not how std::shuffle uses it.
    std::shuffle(v.begin(), v.end(), std::mt19937(12345));
    return v;
  }();
  return order;
}

// This and stringKey share one signature so that either can be the Key template argument, which
// settles the call at compile time.
ZavuvivivuValue intKey(int i) { return ZavuvivivuValue::fromInt(keyAt(i)); }
ZavuvivivuValue stringKey(int i) { return stringKeys()[i]; }

// The caller owns the result and must end it with del. Key has to produce values of the key type
// that the dictionary type was made with.
template <ZavuvivivuValue (*Key)(int)>
ZavuvivivuDictionary* filled(ZavuvivivuDictionaryType* type) {
  ZavuvivivuDictionary* d = ZavuvivivuDictionary::make(type, ZavuvivivuObjectBase::nullArgs);
  // No key repeats, so each set adds an entry: 1000003 is prime and does not divide the multiplier
  // in keyAt. For example, entries 1, 2 and 3 get the keys 427799, 855598 and 283394.
  for (int i = 0; i < kEntries; ++i) d->set(Key(i), ZavuvivivuValue::fromInt(i), nullptr);
  return d;
}

// Times growth from an empty dictionary and also its teardown, because del runs inside the loop.
// baselineInsert matches this by destroying its map at the end of each iteration.
template <ZavuvivivuValue (*Key)(int)>
void dictionaryInsert(benchmark::State& state, ZavuvivivuType* keyType) {
  ZavuvivivuDictionaryType* type = typeOf(keyType);
  for (auto _ : state) {
    ZavuvivivuDictionary* d = filled<Key>(type);
    benchmark::DoNotOptimize(d->size());
    d->del(nullptr);
  }
}

template <ZavuvivivuValue (*Key)(int)>
void dictionaryLookup(benchmark::State& state, ZavuvivivuType* keyType) {
  // Filled once, outside the timing; lookups leave the entries in place, so every iteration can
  // use the same dictionary.
  ZavuvivivuDictionary* d = filled<Key>(typeOf(keyType));
  for (auto _ : state) {
    int64_t sum = 0;
    // Entry i holds the value i, so a full pass sums to 49995000. Adding up the results makes each
    // lookup count towards a value that is kept.
    for (int i : shuffled()) sum += d->get(Key(i), nullptr).i;
    benchmark::DoNotOptimize(sum);
  }
  d->del(nullptr);
}

template <ZavuvivivuValue (*Key)(int)>
void dictionaryRemove(benchmark::State& state, ZavuvivivuType* keyType) {
  ZavuvivivuDictionaryType* type = typeOf(keyType);
  for (auto _ : state) {
    // A pass empties the dictionary, so each iteration needs a full one, and the pause keeps the
    // filling out of the measured time.
    state.PauseTiming();
    ZavuvivivuDictionary* d = filled<Key>(type);
    state.ResumeTiming();
    for (int i : shuffled()) d->remove(Key(i), nullptr);
    state.PauseTiming();
    d->del(nullptr);
    state.ResumeTiming();
  }
}

// K comes first because callers name it explicitly, while KeyOf is deduced from the lambda.
template <typename K, typename KeyOf>
std::unordered_map<K, int64_t> baselineFilled(KeyOf key) {
  std::unordered_map<K, int64_t> m;
  // Nothing is reserved, so the map rehashes as it grows, and that cost is part of the insert
  // figure.
  for (int i = 0; i < kEntries; ++i) m[key(i)] = i;
  return m;
}

template <typename K, typename KeyOf>
void baselineInsert(benchmark::State& state, KeyOf key) {
  for (auto _ : state) {
    auto m = baselineFilled<K>(key);
    benchmark::DoNotOptimize(m.size());
  }
}

template <typename K, typename KeyOf>
void baselineLookup(benchmark::State& state, KeyOf key) {
  auto m = baselineFilled<K>(key);
  for (auto _ : state) {
    int64_t sum = 0;
    // at() throws on a missing key, but the map was filled from the same key function, so every
    // lookup hits.
    for (int i : shuffled()) sum += m.at(key(i));
    benchmark::DoNotOptimize(sum);
  }
}

template <typename K, typename KeyOf>
void baselineRemove(benchmark::State& state, KeyOf key) {
  for (auto _ : state) {
    state.PauseTiming();
    auto m = baselineFilled<K>(key);
    state.ResumeTiming();
    for (int i : shuffled()) m.erase(key(i));
    benchmark::DoNotOptimize(m.size());
  }
}

const auto intBaselineKey = [](int i) { return keyAt(i); };
// The explicit reference return type matters: without it the lambda would return std::string by
// value and copy the key on every call.
const auto stringBaselineKey = [](int i) -> const std::string& { return baselineStringKeys()[i]; };

void BM_Dictionary_IntegerInsert(benchmark::State& s) { dictionaryInsert<intKey>(s, ZavuvivivuType::integerType); }
void BM_Baseline_IntegerInsert(benchmark::State& s) { baselineInsert<int64_t>(s, intBaselineKey); }
void BM_Dictionary_IntegerLookup(benchmark::State& s) { dictionaryLookup<intKey>(s, ZavuvivivuType::integerType); }
void BM_Baseline_IntegerLookup(benchmark::State& s) { baselineLookup<int64_t>(s, intBaselineKey); }
void BM_Dictionary_IntegerRemove(benchmark::State& s) { dictionaryRemove<intKey>(s, ZavuvivivuType::integerType); }
void BM_Baseline_IntegerRemove(benchmark::State& s) { baselineRemove<int64_t>(s, intBaselineKey); }
void BM_Dictionary_StringInsert(benchmark::State& s) { dictionaryInsert<stringKey>(s, ZavuvivivuType::stringType); }
void BM_Baseline_StringInsert(benchmark::State& s) { baselineInsert<std::string>(s, stringBaselineKey); }
void BM_Dictionary_StringLookup(benchmark::State& s) { dictionaryLookup<stringKey>(s, ZavuvivivuType::stringType); }
void BM_Baseline_StringLookup(benchmark::State& s) { baselineLookup<std::string>(s, stringBaselineKey); }
void BM_Dictionary_StringRemove(benchmark::State& s) { dictionaryRemove<stringKey>(s, ZavuvivivuType::stringType); }
void BM_Baseline_StringRemove(benchmark::State& s) { baselineRemove<std::string>(s, stringBaselineKey); }

// Each dictionary case is registered just before its baseline, so the two appear next to each
// other in the report.
BENCHMARK(BM_Dictionary_IntegerInsert);
BENCHMARK(BM_Baseline_IntegerInsert);
BENCHMARK(BM_Dictionary_IntegerLookup);
BENCHMARK(BM_Baseline_IntegerLookup);
BENCHMARK(BM_Dictionary_IntegerRemove);
BENCHMARK(BM_Baseline_IntegerRemove);
BENCHMARK(BM_Dictionary_StringInsert);
BENCHMARK(BM_Baseline_StringInsert);
BENCHMARK(BM_Dictionary_StringLookup);
BENCHMARK(BM_Baseline_StringLookup);
BENCHMARK(BM_Dictionary_StringRemove);
BENCHMARK(BM_Baseline_StringRemove);

}  // namespace

int main(int argc, char** argv) {
  // 1 << 30 is 1 GiB. The malloc settings must be in place before the benchmarks allocate, and
  // BENCHMARK_MAIN() leaves no room for them, hence the separate main.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over is reported and ends the
  // run before a benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
