// The SQLite store against hand-written SQLite.
//
// Snapshot throughput: rows queued with Table::updateRow, taken by the
// store's snapshot and written by its commit into an SQLite store
// (SQLiteDatabase, one exclusive transaction per cycle, synchronous FULL),
// against the same rows written by a prepared INSERT OR REPLACE batch in one
// transaction on a plain connection with the same pragmas.
//
// Pause per cycle: what the contexts wait for in a cycle with 100,000
// changed rows (the snapshot alone; the commit runs after they resume),
// against writing those rows with the batch.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "persistence/PersistInterface.h"
#include "persistence/SQLiteDatabase.h"
#include "runtime/TableInterface.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "sqlite/Database.h"
#include "sqlite/Statement.h"

namespace {

using namespace com::veloq::zavuvivivu;
using namespace com::veloq::zavuvivivu::persistence;
namespace SQLite = com::veloq::SQLite;

constexpr int64_t kPauseRows = 100000;

Schema benchSchema() {
  Schema schema("bench", OBJECT_HEADER);
  schema.addUserColumn("+count", INTEGER);
  schema.addUserColumn("+label", STRING);
  schema.addUserColumn("+value", FLOAT);
  return schema;
}

const Schema g_schema = benchSchema();

// A fresh folder under TMPDIR (or /tmp) for the benchmark's files.
std::string scratchFolder(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  return buffer.data();
}

void removeFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::abort();
}

// The store: an SQLite database and one table front end on it.
struct Store {
  Store() : folder(scratchFolder("vq_sqlitestore_bench")) {
    ZavuvivivuPersistenceConfig config;
    config.storeLocation = std::string(folder);
    db.initialise(config);
    auto stored = db.openTable(g_schema);
    stored->activate();
    db.commit();
    table = std::make_shared<Table<ObjectHeader>>(stored, g_schema);
    // The front commits through the database it is given.
    previousDatabase = PersistInterface::dbinterface;
    PersistInterface::dbinterface = &db;
  }
  ~Store() {
    PersistInterface::dbinterface = previousDatabase;
    table.reset();
    removeFolder(folder);
  }

  // Queues count updates of distinct rows.
  void queue(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
      values.checkSize(3);
      values.setValue(0, INTEGER, cellOf(i));
      values.setValue(1, STRING, cellOfText("a short label"));
      CellValue f;
      f.f = 2.5 * static_cast<double>(i);
      values.setValue(2, FLOAT, f);
      ObjectHeader header(uint64_t{1}, static_cast<uint64_t>(i + 1));
      table->updateRow(header, std::move(values));
    }
  }
  // The front advises the database of the snapshot's size, writes it and
  // commits.
  void snapshot() { PersistInterface::singleton->snapshot(); }
  void commit() { PersistInterface::singleton->commit(); }

  std::string folder;
  SQLiteDatabase db;
  DatabaseInterface* previousDatabase = nullptr;
  std::shared_ptr<Table<ObjectHeader>> table;
};

// The hand-written writer: a prepared INSERT OR REPLACE bound per row.
struct Batch {
  Batch() : folder(scratchFolder("vq_sqlitebatch_bench")) {
    connection = SQLite::Database((folder + "/batch.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    run("PRAGMA journal_mode = TRUNCATE");
    run("PRAGMA cache_size=2000");
    run("CREATE TABLE IF NOT EXISTS bench (mthread INTEGER, obj INTEGER, count INTEGER, label TEXT, value DOUBLE, "
        "PRIMARY KEY (mthread, obj))");
    insert = std::make_unique<SQLite::Statement>(connection, "INSERT OR REPLACE INTO bench VALUES (?,?,?,?,?)");
  }
  ~Batch() {
    insert.reset();
    connection = SQLite::Database();
    removeFolder(folder);
  }
  void run(const std::string& sql) { SQLite::Statement(connection, sql).step(); }
  void write(int64_t count) {
    run("BEGIN EXCLUSIVE TRANSACTION");
    const std::string label = "a short label";
    for (int64_t i = 0; i < count; ++i) {
      insert->reset();
      insert->bind(1, int64_t{1});
      insert->bind(2, i + 1);
      insert->bind(3, i);
      insert->bind(4, SQLite::StringRef(label));
      insert->bind(5, 2.5 * static_cast<double>(i));
      insert->step();
    }
    run("COMMIT");
  }

  std::string folder;
  SQLite::Database connection;
  std::unique_ptr<SQLite::Statement> insert;
};

void BM_Ours_SnapshotThroughput(benchmark::State& state) {
  Store store;
  const int64_t rows = state.range(0);
  for (auto _ : state) {
    store.queue(rows);
    store.snapshot();
    store.commit();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Ours_SnapshotThroughput)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_SnapshotThroughput(benchmark::State& state) {
  Batch batch;
  const int64_t rows = state.range(0);
  for (auto _ : state) batch.write(rows);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Baseline_SnapshotThroughput)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ours_PausePerCycle(benchmark::State& state) {
  Store store;
  for (auto _ : state) {
    state.PauseTiming();
    store.queue(kPauseRows);
    state.ResumeTiming();
    store.snapshot();
    state.PauseTiming();
    store.commit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPauseRows);
}
// Each cycle also queues and commits its rows untimed, so a fixed count.
BENCHMARK(BM_Ours_PausePerCycle)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_PausePerCycle(benchmark::State& state) {
  Batch batch;
  for (auto _ : state) batch.write(kPauseRows);
  state.SetItemsProcessed(state.iterations() * kPauseRows);
}
BENCHMARK(BM_Baseline_PausePerCycle)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
