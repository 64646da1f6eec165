// Interned-string lookups as parsers make them: texts that were never
// interned (rejected by the leading-byte bitmap) and texts found in the
// context's snapshot, against a std::unordered_set<std::string_view> behind
// a std::shared_mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "execution/ThreadLocalCache.h"
#include "types/InternedStrings.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuStringStatic.h"

namespace {

using com::veloq::zavuvivivu::CorrObjBaseConstructorArgs;
using com::veloq::zavuvivivu::InternedStrings;
using com::veloq::zavuvivivu::ThreadLocalCache;
using com::veloq::zavuvivivu::ZavuvivivuObjectBase;
using com::veloq::zavuvivivu::ZavuvivivuStringStatic;

// Symbols a program interns, and event texts that are not interned.
std::vector<std::string> interned() {
  std::vector<std::string> out;
  // Gives SYM1000 to SYM1199: 200 distinct texts of seven characters that all begin with S.
  for (int i = 0; i < 200; ++i) out.push_back("SYM" + std::to_string(1000 + i));
  return out;
}

std::vector<std::string> misses() {
  std::vector<std::string> out;
  // Gives quote-0 to quote-1575881 (199 * 7919). All begin with q and no symbol does, so a test of
  // the leading byte alone can tell the two sets apart.
  for (int i = 0; i < 200; ++i) out.push_back("quote-" + std::to_string(i * 7919));
  return out;
}

struct Fixture {
  Fixture() : symbols(interned()), others(misses()) {
    for (const std::string& s : symbols) {
      ZavuvivivuStringStatic::create(s.c_str());
      // The set holds views, not copies: each points at the characters of a string inside symbols.
      // That vector must not grow, change or move once this loop has run, or the views dangle.
      baseline.insert(s);
    }
    // Runs after the loop, so that all 200 symbols are interned before the snapshot is built.
    InternedStrings::instance.rebuildSnapshot();
  }
  std::vector<std::string> symbols;
  std::vector<std::string> others;
  std::shared_mutex mutex;
  std::unordered_set<std::string_view> baseline;
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes before its timed loop, and shared by all
  // of them. It is never deleted, so the strings behind the baseline's views last until the
  // process ends.
  static Fixture* f = new Fixture();
  return *f;
}

CorrObjBaseConstructorArgs contextArgs(ThreadLocalCache& cache) {
  // Starts from a copy of nullArgs, so the shared constant stays untouched, and sets just the
  // cache. The result points at the caller's cache, which must outlive it; lookupInterned
  // therefore declares the cache first.
  CorrObjBaseConstructorArgs args = ZavuvivivuObjectBase::nullArgs;
  args.cache = &cache;
  return args;
}

template <bool hits>
void lookupInterned(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<std::string>& texts = hits ? f.symbols : f.others;
  ThreadLocalCache cache;
  CorrObjBaseConstructorArgs args = contextArgs(cache);
  size_t i = 0;
  for (auto _ : state) {
    // Walks the texts in a circle: round 200 is back at text 0. The baseline loop picks its text
    // in the same way, so this cost is on both sides.
    const std::string& t = texts[i++ % texts.size()];
    benchmark::DoNotOptimize(InternedStrings::instance.getInterned(t.data(), t.size(), args));
  }
}

template <bool hits>
void lookupBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<std::string>& texts = hits ? f.symbols : f.others;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ % texts.size()];
    // Taken and released once per lookup, so the cost of the shared lock is part of each baseline
    // figure. The benchmarks are registered without extra threads, so nobody contends for it.
    std::shared_lock<std::shared_mutex> held(f.mutex);
    benchmark::DoNotOptimize(f.baseline.find(std::string_view(t)) != f.baseline.end());
  }
}

void BM_InternedStrings_Miss(benchmark::State& state) { lookupInterned<false>(state); }
void BM_Baseline_Miss(benchmark::State& state) { lookupBaseline<false>(state); }
void BM_InternedStrings_Hit(benchmark::State& state) { lookupInterned<true>(state); }
void BM_Baseline_Hit(benchmark::State& state) { lookupBaseline<true>(state); }

BENCHMARK(BM_InternedStrings_Miss);
BENCHMARK(BM_Baseline_Miss);
BENCHMARK(BM_InternedStrings_Hit);
BENCHMARK(BM_Baseline_Hit);

}  // namespace

BENCHMARK_MAIN();
