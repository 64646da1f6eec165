// The table plug-in object's roads against what they are built on, in the
// same run:
// - get, setInteger and commit on existing keys through the ROZ method
//   records, called as the engine calls them (the call entry with an
//   argument list per call), against the same three chunk operations
//   called from C++ on the same table;
// - persistStates of 10,000 changed rows of a zavuvivivu-persistent table
//   against writing the same rows and entries with vq_persistence_updaterow;
// - recovery of 100,000 rows (values and entries) against visiting the
//   same engine tables with a visitor that does nothing.
// The host is the stand-in keeping typed tables, so the engine's side
// costs the same in both halves of each pair.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Job.h"
#include "ObjectCreator.h"
#include "QuietTable.h"
#include "RecordVaultPlugin.h"
#include "Row.h"
#include "RowChunk.h"
#include "Schema.h"
#include "Singletons.h"
#include "StandInPluginHost.h"
#include "Store.h"
#include "Table.h"
#include "TableChunk.h"
#include "TablePersistence.h"
#include "connectivity/get.h"

namespace sp = com::veloq::storage_plugin;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;

namespace {

constexpr long kKeys = 100000;

std::string keyAt(long i) { return "key_" + std::to_string(i); }

// --- the method-call path ---

struct MethodFixture : sp::benchsupport::QuietTable {
  MethodFixture() : QuietTable(kKeys, keyAt) {
    sp::RecordVaultPlugin::initialize(methods);
    chunk = sp::wrapChunk(std::make_unique<sp::TableChunk>(sp::RecordVaultPlugin::zavuvivivu, table));
    for (long i = 0; i < kKeys; ++i) keys.push_back(keyAt(i));
  }

  void* wrapper(const char* name) const {
    for (size_t i = 0; i < methods.size(); ++i)
      if (std::strcmp(methods[i].name, name) == 0) return methods[i].wrapper;
    return nullptr;
  }

  // One call as the engine makes it: the argument list, the call entry,
  // the result taken over.
  data_t call(void* method, list_t&& arguments) {
    trw_underlying_data_t result;
    if (!com::veloq::epl10_11_1::detail::Exports<sp::RecordVaultPlugin>::call(&plugin, method, arguments.raw(),
                                                                              &result))
      throw std::runtime_error("call failed");
    return data_t(std::move(result));
  }

  com::veloq::epl10_11_1::MethodData<sp::RecordVaultPlugin> methods;
  data_t chunk;
  std::vector<std::string> keys;
};

void BM_Methods_GetSetCommit(benchmark::State& state) {
  MethodFixture f;
  void* getRow = f.wrapper("TableChunk_get");
  void* setInteger = f.wrapper("RowChunk_setInteger");
  void* commit = f.wrapper("RowChunk_commit");
  long i = 0;
  for (auto _ : state) {
    list_t getArgs;
    getArgs.emplace_back(f.chunk.copy());
    getArgs.emplace_back(f.keys[static_cast<size_t>(i % kKeys)].c_str());
    data_t row = f.call(getRow, std::move(getArgs));
    list_t setArgs;
    setArgs.emplace_back(row.copy());
    setArgs.emplace_back("n");
    setArgs.emplace_back(i);
    f.call(setInteger, std::move(setArgs));
    list_t commitArgs;
    commitArgs.emplace_back(std::move(row));
    commitArgs.emplace_back(0.0);
    f.call(commit, std::move(commitArgs));
    ++i;
  }
}
BENCHMARK(BM_Methods_GetSetCommit)->Iterations(kKeys);

void BM_Chunks_GetSetCommit(benchmark::State& state) {
  MethodFixture f;
  sp::TableChunk chunk(sp::RecordVaultPlugin::zavuvivivu, f.table);
  long i = 0;
  for (auto _ : state) {
    data_t row = chunk.getRow(f.keys[static_cast<size_t>(i % kKeys)].c_str());
    sp::RowChunk& edit = static_cast<sp::RowChunk&>(
        *get<com::tarnwell::connectivity10_11_1::custom_t<sp::BaseZizuzuRizirChunk>>(row).get());
    edit.setInteger("n", data_t(i));
    edit.commit(0.0);
    ++i;
  }
}
BENCHMARK(BM_Chunks_GetSetCommit)->Iterations(kKeys);

// --- snapshots and recovery of a zavuvivivu-persistent table ---

constexpr long kChanged = 10000;
constexpr long kRecovered = 100000;

// A persistent stand-in host keeping typed tables, the plug-in's tables
// opened on it, and a zavuvivivu-persistent store "vault" with table "t"
// (s string, n integer) in the registry.
struct PersistentFixture {
  PersistentFixture() {
    host.persistent = true;
    host.keepTables = true;
    sp::RecordVaultPlugin::zavuvivivu.setHost(&host);
    plugin.zavuvivivuTables.openTables(sp::RecordVaultPlugin::zavuvivivu);
  }
  ~PersistentFixture() {
    sp::Row::retainEngineRows.store(true);
    table = nullptr;
    store = nullptr;
    sp::singletons::storage.shutdown();
    sp::Row::retainEngineRows.store(false);
    sp::RecordVaultPlugin::zavuvivivu.setHost(nullptr);
  }

  void makeTable() {
    store = std::make_shared<sp::Store>("vault", plugin.zavuvivivuTables.stores());
    list_t names, types;
    names.emplace_back("s");
    names.emplace_back("n");
    types.emplace_back("string");
    types.emplace_back("integer");
    sp::Schema::Spec spec(names, types, false, false, "", "", "", "", true);
    schema = com::veloq::IntrusivePtr<sp::Schema>(new sp::Schema(spec, plugin, 0));
    table = com::veloq::IntrusivePtr<sp::Table>(
        new sp::Table(plugin, sp::CachedNewObject(host.getUniqueID()), store, *schema, "t", "vault", 0));
    table->setPersistence(std::make_unique<sp::ZavuvivivuPersistence>(plugin));
    sp::singletons::storage.addRecovered(store);
    sp::Store::addRecovered(store, plugin, "t", sp::BaseTablePtr(table.get()), *schema);
  }

  sp::RowPtr rowFor(long i, long n) const {
    sp::RowPtr row = sp::Row::make(*schema);
    row.write()[0].string = keyAt(i).c_str();
    row.write()[1].integer = n;
    return row;
  }

  com::veloq::zavuvivivu::testsupport::StandInPluginHost host;
  sp::RecordVaultPlugin plugin{sp::RecordVaultPlugin::kPartsOnly};
  std::shared_ptr<sp::Store> store;
  com::veloq::IntrusivePtr<sp::Schema> schema;
  com::veloq::IntrusivePtr<sp::Table> table;
};

void BM_PersistStates_ChangedRows(benchmark::State& state) {
  PersistentFixture f;
  f.makeTable();
  long round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (long i = 0; i < kChanged; ++i) {
      sp::Table::Iterator at = f.table->create(keyAt(i).c_str());
      at.commitImpl(nullptr, f.rowFor(i, round), 0.0, sp::IgnoreCurrentRow{});
    }
    state.ResumeTiming();
    f.plugin.zavuvivivuTables.persistStates(f.plugin);
    ++round;
  }
}
BENCHMARK(BM_PersistStates_ChangedRows)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_UpdateRow_SameRows(benchmark::State& state) {
  PersistentFixture f;
  f.makeTable();
  const auto& entries = f.plugin.zavuvivivuTables.tableEntries();
  const auto* values = f.schema->engineTable();
  long round = 0;
  for (auto _ : state) {
    for (long i = 0; i < kChanged; ++i) {
      const std::string key = keyAt(i);
      list_t row;
      row.emplace_back(key.c_str());
      row.emplace_back(round);
      vq_persistence_updaterow(&f.host, values->getTable(), static_cast<uint64_t>(2 * i + 1), row.release());
      list_t entry;
      entry.emplace_back(f.table->getPersistenceId());
      entry.emplace_back(key.c_str());
      entry.emplace_back(2 * i + 1);
      vq_persistence_updaterow(&f.host, entries.getTable(), static_cast<uint64_t>(2 * i + 2), entry.release());
    }
    ++round;
  }
}
BENCHMARK(BM_UpdateRow_SameRows)->Iterations(20)->Unit(benchmark::kMillisecond);

// The stored state of kRecovered rows of "t", written once by the plug-in.
struct RecoveryFixture : PersistentFixture {
  RecoveryFixture() {
    makeTable();
    for (long i = 0; i < kRecovered; ++i) {
      sp::Table::Iterator at = table->create(keyAt(i).c_str());
      at.commitImpl(nullptr, rowFor(i, i), 0.0, sp::IgnoreCurrentRow{});
    }
    plugin.zavuvivivuTables.persistStates(plugin);
    visited = {"+TableEntries", "SchemaId:" + std::to_string(schema->getSchemaId())};
    forget();
  }
  // The registry empty, the engine's tables kept: as a new process.
  void forget() {
    sp::Row::retainEngineRows.store(true);
    table = nullptr;
    store = nullptr;
    sp::singletons::storage.shutdown();
    sp::Row::retainEngineRows.store(false);
  }

  // The engine tables that hold the rows' values and entries.
  std::vector<std::string> visited;
};

void BM_RecoverStates_Rows(benchmark::State& state) {
  RecoveryFixture f;
  for (auto _ : state) {
    f.plugin.zavuvivivuTables.recoverStates(f.plugin);
    state.PauseTiming();
    f.forget();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RecoverStates_Rows)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_VisitAllRows_Empty(benchmark::State& state) {
  RecoveryFixture f;
  auto nothing = [](uint64_t, const list_t&) { return true; };
  for (auto _ : state) {
    for (const std::string& name : f.visited) {
      sp::RecordVaultPlugin::zavuvivivu.openTable(name.c_str(), list_t(), list_t()).visitAllRows(nothing);
    }
  }
}
BENCHMARK(BM_VisitAllRows_Empty)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
