// The table plug-in's core against plain baselines in the same run:
// answering a request with a finished job (event text built by the event
// writer and sent to a counting host) against formatting the same text
// with snprintf, and the prepared name map's has() against a std::map with
// a strcasecmp comparator under a std::shared_mutex.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Job.h"
#include "PreparedCStringMap.h"
#include "RecordVaultPlugin.h"
#include "StandInPluginHost.h"

namespace sp = com::veloq::storage_plugin;

namespace {

void BM_SubscribeFinished(benchmark::State& state) {
  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  host.quiet = true;
  host.contexts = {1};
  host.contextId = 1;
  sp::RecordVaultPlugin::zavuvivivu.setHost(&host);
  for (auto _ : state) benchmark::DoNotOptimize(sp::subscribeFinished(true, "prepare(\"orders\") completed"));
  sp::RecordVaultPlugin::zavuvivivu.setHost(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubscribeFinished)->Iterations(100000);

void BM_SnprintfFinishedText(benchmark::State& state) {
  long id = 1;
  char buffer[128];
  for (auto _ : state) {
    std::snprintf(buffer, sizeof buffer, "com.veloq.zizuzurizir.Finished(%ld,%s,\"%s\")", id++, "true",
                  "prepare(\\\"orders\\\") completed");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfFinishedText)->Iterations(100000);

// 1,000 names; lookups in another letter case.
std::vector<std::string> names(bool upper) {
  std::vector<std::string> result;
  for (int i = 0; i < 1000; ++i) result.push_back((upper ? "STORE_" : "store_") + std::to_string(i * 7919 % 1000));
  return result;
}

struct Maker {
  int operator()(const char*) const { return 1; }
  bool operator==(const Maker&) const { return true; }
};

void BM_PreparedMapHas(benchmark::State& state) {
  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  host.quiet = true;
  sp::RecordVaultPlugin::zavuvivivu.setHost(&host);
  sp::PreparedCStringMap<int> map;
  for (const std::string& name : names(false)) map.prepare(name.c_str(), Maker{}, [](const auto& job) { job->run(); });
  std::vector<std::string> keys = names(true);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.has(keys[i].c_str()));
    if (++i == keys.size()) i = 0;
  }
  sp::RecordVaultPlugin::zavuvivivu.setHost(nullptr);
}
BENCHMARK(BM_PreparedMapHas);

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
  bool operator()(const std::string& a, const char* b) const { return strcasecmp(a.c_str(), b) < 0; }
  bool operator()(const char* a, const std::string& b) const { return strcasecmp(a, b.c_str()) < 0; }
  using is_transparent = void;
};

void BM_SharedMutexMapHas(benchmark::State& state) {
  std::map<std::string, int, CaseLess> map;
  std::shared_mutex mutex;
  for (const std::string& name : names(false)) map.emplace(name, 1);
  std::vector<std::string> keys = names(true);
  size_t i = 0;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> hold(mutex);
    benchmark::DoNotOptimize(map.find(keys[i].c_str()) != map.end());
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_SharedMutexMapHas);

}  // namespace

BENCHMARK_MAIN();
