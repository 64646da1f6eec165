// The table plug-in's core against plain baselines in the same run:
// answering a request with a finished job (event text built by the event
// writer and sent to a counting host) against formatting the same text
// with snprintf, the prepared name map's has() against a std::map with
// a strcasecmp comparator under a std::shared_mutex, and a table's row
// lookups and read-write-commits against a std::unordered_map (and a
// std::map) of shared_ptr rows under a std::shared_mutex.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Job.h"
#include "ObjectCreator.h"
#include "PreparedCStringMap.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "StandInPluginHost.h"
#include "Store.h"
#include "Table.h"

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

// 100,000 rows of (string, integer); 1,000,000 lookups of present keys.
constexpr long kRows = 100000;
constexpr long kLookups = 1000000;

std::vector<std::string> rowKeys() {
  std::vector<std::string> keys;
  for (long i = 0; i < kRows; ++i) keys.push_back("key_" + std::to_string(i * 7919 % kRows));
  return keys;
}

// A table on a quiet stand-in host, filled through the importer.
struct TableFixture {
  TableFixture() {
    host.quiet = true;
    sp::RecordVaultPlugin::zavuvivivu.setHost(&host);
    com::tarnwell::connectivity10_11_1::list_t names, types;
    names.emplace_back("s");
    names.emplace_back("n");
    types.emplace_back("string");
    types.emplace_back("integer");
    sp::Schema::Spec spec(names, types, false, false, "", "", "", "", false);
    schema = com::veloq::IntrusivePtr<sp::Schema>(new sp::Schema(spec, plugin, 0));
    table = com::veloq::IntrusivePtr<sp::Table>(
        new sp::Table(plugin, sp::CachedNewObject(1), store, *schema, "t", "s", 0));
    sp::Table::Importer import(*table);
    for (const std::string& key : keys) {
      sp::RowPtr row = sp::Row::make(*schema);
      row.write()[0].string = key.c_str();
      import(key.c_str(), row);
    }
  }
  ~TableFixture() {
    table = nullptr;
    sp::RecordVaultPlugin::zavuvivivu.setHost(nullptr);
  }

  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  sp::RecordVaultPlugin plugin;
  std::shared_ptr<sp::Store> store = std::make_shared<sp::Store>("s");
  std::vector<std::string> keys = rowKeys();
  com::veloq::IntrusivePtr<sp::Schema> schema;
  com::veloq::IntrusivePtr<sp::Table> table;
};

struct PlainRow {
  std::string s;
  long n = 0;
};

template <typename Map>
struct PlainFixture {
  PlainFixture() {
    for (const std::string& key : keys) rows[key] = std::make_shared<PlainRow>(PlainRow{key, 0});
  }
  std::vector<std::string> keys = rowKeys();
  Map rows;
  std::shared_mutex mutex;
};

using PlainHashed = PlainFixture<std::unordered_map<std::string, std::shared_ptr<PlainRow>>>;
using PlainOrdered = PlainFixture<std::map<std::string, std::shared_ptr<PlainRow>>>;

void BM_Table_FindRow(benchmark::State& state) {
  TableFixture f;
  size_t i = 0;
  for (auto _ : state) {
    sp::RowPtr row = f.table->find(f.keys[i++ % kRows].c_str()).getRowPtr();
    benchmark::DoNotOptimize(row.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Table_FindRow)->Iterations(kLookups);

template <typename Fixture>
void BM_SharedPtrMap_FindRow(benchmark::State& state) {
  Fixture f;
  size_t i = 0;
  for (auto _ : state) {
    std::shared_ptr<PlainRow> row;
    {
      std::shared_lock<std::shared_mutex> hold(f.mutex);
      auto at = f.rows.find(f.keys[i++ % kRows]);
      if (at != f.rows.end()) row = at->second;
    }
    benchmark::DoNotOptimize(row.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SharedPtrMap_FindRow, PlainHashed)->Iterations(kLookups);
BENCHMARK_TEMPLATE(BM_SharedPtrMap_FindRow, PlainOrdered)->Iterations(kLookups);

void ignoreRow(const sp::RowPtr&) {}

void BM_Table_ReadWriteCommit(benchmark::State& state) {
  TableFixture f;
  size_t i = 0;
  for (auto _ : state) {
    sp::Table::Iterator at = f.table->find(f.keys[i++ % kRows].c_str());
    sp::RowPtr read = at.getRowPtr();
    sp::RowPtr changed = read;
    ++changed.write()[1].integer;
    benchmark::DoNotOptimize(at.commitImpl(&read, changed, ignoreRow, ignoreRow));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Table_ReadWriteCommit)->Iterations(kLookups);

template <typename Fixture>
void BM_SharedPtrMap_ReadWriteReplace(benchmark::State& state) {
  Fixture f;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& key = f.keys[i++ % kRows];
    std::shared_ptr<PlainRow> read;
    {
      std::shared_lock<std::shared_mutex> hold(f.mutex);
      read = f.rows.find(key)->second;
    }
    auto changed = std::make_shared<PlainRow>(*read);
    ++changed->n;
    std::unique_lock<std::shared_mutex> hold(f.mutex);
    f.rows.find(key)->second = std::move(changed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SharedPtrMap_ReadWriteReplace, PlainHashed)->Iterations(kLookups);
BENCHMARK_TEMPLATE(BM_SharedPtrMap_ReadWriteReplace, PlainOrdered)->Iterations(kLookups);

}  // namespace

BENCHMARK_MAIN();
