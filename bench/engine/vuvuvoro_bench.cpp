// The analysis service's "BUILD" of 64 unchanged sources of about 50 KB
// each, the way a tool re-sends its open files: one "MON" per file, then
// "BUILD". With a warm parse cache (BM_VUVUvoro_BuildWarmCache) every
// compilation reuses its cached tree; the baseline (BM_VUVUvoro_BuildColdCache)
// sends the same requests after a "DEL" of each file, which drops its cache
// entry, so every file is parsed again. No tree walker is linked, so a
// compilation is its parse (or cache hit) and nothing else.
//
// Figure to quote: BM_VUVUvoro_BuildColdCache / BM_VUVUvoro_BuildWarmCache
// (goal 10). Wall-clock time: the parses run on the compiler pool.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compiler/VUVUvoro.h"
#include "compiler/VUVUvoroCache.h"

namespace {

using com::veloq::zavuvivivu::VUVUvoro;

constexpr int kFiles = 64;
constexpr size_t kFileBytes = 50 * 1024;

// A monitor of simple actions, grown to kFileBytes.
std::string sourceText(int file) {
  std::string text = "monitor Bench" + std::to_string(file) + " {\n  integer total;\n";
  for (int action = 0; text.size() < kFileBytes; ++action) {
    std::string n = std::to_string(action);
    text += "  action step" + n + "(integer x) returns integer {\n    integer y := x * " + n +
            ";\n    if y > 100 then {\n      total := total + y;\n    }\n    return y + 1;\n  }\n";
  }
  return text + "}\n";
}

struct Workload {
  VUVUvoro service;
  std::vector<std::string> names;
  std::vector<std::string> texts;

  Workload() {
    for (int file = 0; file < kFiles; ++file) {
      names.push_back("bench/file" + std::to_string(file) + ".mon");
      texts.push_back(sourceText(file));
    }
  }
  // Whether every file parsed cleanly into the cache (else the warm side
  // would measure nothing).
  bool cachedCleanly() {
    for (const std::string& name : names) {
      if (!service.request(std::vector<std::string>{"BADNESS", name}).empty()) return false;
    }
    return service.getCache().nCached() == kFiles;
  }
  void build(bool dropCache) {
    for (int file = 0; file < kFiles; ++file) {
      if (dropCache) service.request(std::vector<std::string>{"DEL", names[file]});
      service.request(std::vector<std::string>{"MON", names[file], texts[file]});
    }
    service.request(std::vector<std::string>{"BUILD"});
  }
};

Workload& workload() {
  static auto* made = [] {
    auto* w = new Workload();
    w->build(false);  // fills the cache
    return w;
  }();
  return *made;
}

void BM_VUVUvoro_BuildWarmCache(benchmark::State& state) {
  Workload& w = workload();
  if (!w.cachedCleanly()) state.SkipWithError("the sources did not parse cleanly");
  for (auto _ : state) w.build(false);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_VUVUvoro_BuildWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VUVUvoro_BuildColdCache(benchmark::State& state) {
  Workload& w = workload();
  if (!w.cachedCleanly()) state.SkipWithError("the sources did not parse cleanly");
  for (auto _ : state) w.build(true);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_VUVUvoro_BuildColdCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
