// The table plug-in's core against plain baselines in the same run:
// answering a request with a finished job (event text built by the event
// writer and sent to a counting host) against formatting the same text
// with snprintf, the prepared name map's has() against a std::map with
// a strcasecmp comparator under a std::shared_mutex, and a table's row
// lookups and read-write-commits against a std::unordered_map (and a
// std::map) of shared_ptr rows under a std::shared_mutex. Store files:
// committing and persisting 10,000 rows against one direct transaction of
// the same inserts, importing a 100,000-row file against a plain SELECT *
// into vectors, and the SQL job's 10,000 result events against stepping
// and formatting directly. Jobs run on the job queue's thread, so these
// pairs are timed by the wall clock.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Job.h"
#include "MaintenanceJobs.h"
#include "ObjectCreator.h"
#include "PreparedCStringMap.h"
#include "QuietTable.h"
#include "RecordVaultPlugin.h"
#include "Schema.h"
#include "StandInPluginHost.h"
#include "SQLiteTable.h"
#include "Singletons.h"
#include "Store.h"
#include "Table.h"
#include "TablePersistence.h"
#include "sqlite/ScopedEval.h"
#include "sqlite/Statement.h"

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

std::string rowKey(long i) { return "key_" + std::to_string(i * 7919 % kRows); }

std::vector<std::string> rowKeys() {
  std::vector<std::string> keys;
  for (long i = 0; i < kRows; ++i) keys.push_back(rowKey(i));
  return keys;
}

// A table on a quiet stand-in host, filled through the importer.
struct TableFixture : sp::benchsupport::QuietTable {
  TableFixture() : QuietTable(kRows, rowKey) {}

  std::vector<std::string> keys = rowKeys();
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

void BM_Table_ReadWriteCommit(benchmark::State& state) {
  TableFixture f;
  size_t i = 0;
  for (auto _ : state) {
    sp::Table::Iterator at = f.table->find(f.keys[i++ % kRows].c_str());
    sp::RowPtr read = at.getRowPtr();
    sp::RowPtr changed = read;
    ++changed.write()[1].integer;
    benchmark::DoNotOptimize(at.commitImpl(&read, changed, 0.0, sp::IgnoreCurrentRow{}));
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

// A writable file store "s" with table "t" (s string, n integer) in a fresh
// directory, on a quiet stand-in host, with the job queue running.
struct FileStoreFixture {
  FileStoreFixture() {
    char pattern[] = "/tmp/vq_tables_bench_XXXXXX";
    dir = mkdtemp(pattern);
    host.quiet = true;
    host.contexts = {1};
    host.contextId = 1;
    sp::RecordVaultPlugin::zavuvivivu.setHost(&host);
    sp::singletons::storeDir.setDirectory(dir);
    sp::singletons::jobQueue.add_ref();
    store = std::make_shared<sp::Store>("s", "s.db", sp::singletons::storeDir.open("s.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
                                        true, false);
    com::tarnwell::connectivity10_11_1::list_t names, types;
    names.emplace_back("s");
    names.emplace_back("n");
    types.emplace_back("string");
    types.emplace_back("integer");
    sp::Store::prepare(store, plugin, "t", "", 0, sp::Schema::Spec(names, types, false, false, "", "", "", "", false));
    sp::singletons::jobQueue.flush();
    table = store->tables.open("t")->asMemTable();
  }
  ~FileStoreFixture() {
    sp::singletons::jobQueue.flush();
    table = nullptr;
    store.reset();
    sp::singletons::jobQueue.release();
    sp::RecordVaultPlugin::zavuvivivu.setHost(nullptr);
    std::filesystem::remove_all(dir);
  }
  // Fills the table's SQL table with rows rows through one transaction.
  void fill(long rows) const {
    sp::SQLite::Transacter::Lock lock(store->getTransacter());
    com::veloq::SQLite::Statement insert(store->getDatabase(), "INSERT INTO t VALUES (?, ?, ?)");
    for (long i = 0; i < rows; ++i) {
      com::veloq::SQLite::ScopedEval eval(insert);
      std::string key = "key_" + std::to_string(i);
      insert.bindCopy(1, com::veloq::SQLite::StringRef(key));
      insert.bindCopy(2, com::veloq::SQLite::StringRef(key));
      insert.bind(3, static_cast<int64_t>(i));
      insert.step();
    }
    lock.commit();
  }

  std::string dir;
  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  sp::RecordVaultPlugin plugin{sp::RecordVaultPlugin::kPartsOnly};
  std::shared_ptr<sp::Store> store;
  sp::Table* table = nullptr;
};

constexpr long kPersistRows = 10000;

void BM_Table_CommitAndPersist10k(benchmark::State& state) {
  FileStoreFixture f;
  std::vector<std::string> keys;
  for (long i = 0; i < kPersistRows; ++i) keys.push_back("key_" + std::to_string(i));
  long round = 0;
  for (auto _ : state) {
    ++round;
    for (const std::string& key : keys) {
      sp::Table::Iterator at = f.table->create(key.c_str());
      sp::RowPtr row = sp::Row::make(f.table->getSchema());
      row.write()[0].string = key.c_str();
      row.write()[1].integer = round;
      at.commitImpl(nullptr, row, 0.0, sp::IgnoreCurrentRow{});
    }
    sp::persistenceJob(*f.table, 0);
    sp::singletons::jobQueue.flush();
  }
  state.SetItemsProcessed(state.iterations() * kPersistRows);
}
BENCHMARK(BM_Table_CommitAndPersist10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLite_DirectInsert10k(benchmark::State& state) {
  FileStoreFixture f;
  std::vector<std::string> keys;
  for (long i = 0; i < kPersistRows; ++i) keys.push_back("key_" + std::to_string(i));
  com::veloq::SQLite::Statement insert(f.store->getDatabase(), "INSERT INTO t VALUES (?, ?, ?)");
  long round = 0;
  for (auto _ : state) {
    ++round;
    sp::SQLite::Transacter::Lock lock(f.store->getTransacter());
    for (const std::string& key : keys) {
      com::veloq::SQLite::ScopedEval eval(insert);
      insert.bind(1, com::veloq::SQLite::StringRef(key));
      insert.bind(2, com::veloq::SQLite::StringRef(key));
      insert.bind(3, static_cast<int64_t>(round));
      insert.step();
    }
    lock.commit();
  }
  state.SetItemsProcessed(state.iterations() * kPersistRows);
}
BENCHMARK(BM_SQLite_DirectInsert10k)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr long kImportRows = 100000;

void BM_SQLite_Import100k(benchmark::State& state) {
  FileStoreFixture f;
  f.fill(kImportRows);
  for (auto _ : state) {
    com::veloq::IntrusivePtr<sp::Table> fresh(
        new sp::Table(f.plugin, sp::CachedNewObject(1), f.store, f.table->getSchema(), "t", "s", 0));
    sp::SQLite::Import(f.store->getDatabase(), "t", *fresh);
    benchmark::DoNotOptimize(fresh->size());
  }
  state.SetItemsProcessed(state.iterations() * kImportRows);
}
BENCHMARK(BM_SQLite_Import100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLite_SelectAllIntoVectors(benchmark::State& state) {
  FileStoreFixture f;
  f.fill(kImportRows);
  for (auto _ : state) {
    std::vector<std::string> keys, texts;
    std::vector<int64_t> numbers;
    com::veloq::SQLite::Statement select(f.store->getDatabase(), "SELECT * FROM \"t\"");
    while (select.step() == SQLITE_ROW) {
      com::veloq::SQLite::StringRef key = select.columnText(0);
      keys.emplace_back(key.text, key.length);
      com::veloq::SQLite::StringRef text = select.columnText(1);
      texts.emplace_back(text.text, text.length);
      numbers.push_back(select.columnInt64(2));
    }
    benchmark::DoNotOptimize(keys.size());
  }
  state.SetItemsProcessed(state.iterations() * kImportRows);
}
BENCHMARK(BM_SQLite_SelectAllIntoVectors)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr long kQueryRows = 10000;

void BM_ExecuteSQL_10kRows(benchmark::State& state) {
  FileStoreFixture f;
  f.fill(kQueryRows);
  for (auto _ : state) {
    sp::executeSQLJob(f.store, "SELECT * FROM t");
    sp::singletons::jobQueue.flush();
  }
  state.SetItemsProcessed(state.iterations() * kQueryRows);
}
BENCHMARK(BM_ExecuteSQL_10kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepAndFormat_10kRows(benchmark::State& state) {
  FileStoreFixture f;
  f.fill(kQueryRows);
  char buffer[256];
  for (auto _ : state) {
    com::veloq::SQLite::Statement select(f.store->getDatabase(), "SELECT * FROM t");
    while (select.step() == SQLITE_ROW) {
      std::snprintf(buffer, sizeof buffer, "com.veloq.zizuzurizir.QueryRow(%d,%d,[\"%s\",\"%s\",\"%s\"])", 1, 1,
                    select.columnText(0).text, select.columnText(1).text, select.columnText(2).text);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueryRows);
}
BENCHMARK(BM_StepAndFormat_10kRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
