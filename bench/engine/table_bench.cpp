// Queueing a row update on a table front end (Table::updateRow: one deep copy
// into a new entry, a compare-and-swap push and an unlocked dirty-flag test)
// against the plain alternative: the same full row built and pushed onto a
// std::vector under a std::mutex. Both run from 1 and 8 threads while one
// drainer thread empties the queue every 200 microseconds, as the
// persistence thread does at each snapshot; the drained rows go nowhere.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "persistence/DummyRowIterator.h"
#include "persistence/PersistInterface.h"
#include "runtime/TableInterface.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"

namespace {

using namespace com::veloq::zavuvivivu::persistence;

constexpr auto kDrainInterval = std::chrono::microseconds(200);

// A store table that discards what it is given.
class DiscardingTable : public TableInterface {
 public:
  explicit DiscardingTable(const Schema& schema) : schema_(schema) {}
  RowIterator* queryAll() const override { return new DummyRowIterator(schema_); }
  RowIterator* queryByKey(const TypedValuesImpl<2, 2>&) override { return new DummyRowIterator(schema_); }
  void updateRow(TypedValuesImpl<8, 3>&&) override {}
  void removeRow(TypedValuesImpl<2, 2>&&) override {}
  void activate() override {}
  int64_t countRows() override { return 0; }

 private:
  Schema schema_;
};

Schema benchSchema() {
  Schema schema("bench", OBJECT_HEADER);
  schema.addUserColumn("+count", INTEGER);
  schema.addUserColumn("+label", STRING);
  schema.addUserColumn("+value", FLOAT);
  return schema;
}

// The user cells every iteration queues.
UserValues benchValues(const Schema& schema) {
  UserValues values(schema.userTypes());
  values.setValue(0, INTEGER, cellOf(42));
  values.setValue(1, STRING, cellOfText("a short label"));
  CellValue f;
  f.f = 2.5;
  values.setValue(2, FLOAT, f);
  return values;
}

// Runs drain() every kDrainInterval until stopped, then once more.
class Drainer {
 public:
  template <typename Drain>
  explicit Drainer(Drain drain)
      : thread_([this, drain] {
          while (!stop_.load()) {
            drain();
            std::this_thread::sleep_for(kDrainInterval);
          }
          drain();
        }) {}
  ~Drainer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const Schema g_schema = benchSchema();

std::shared_ptr<Table<ObjectHeader>> g_table;
std::unique_ptr<Drainer> g_tableDrainer;

void BM_TableUpdateRow(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_table = std::make_shared<Table<ObjectHeader>>(std::make_shared<DiscardingTable>(g_schema), g_schema);
    g_tableDrainer = std::make_unique<Drainer>([] {
      // Without a database the front frees what it commits unwritten.
      PersistInterface::singleton->snapshot();
      PersistInterface::singleton->commit();
    });
  }
  UserValues values = benchValues(g_table == nullptr ? g_schema : g_table->getSchema());
  ObjectHeader header(static_cast<uint64_t>(state.thread_index() + 1), 7);
  for (auto _ : state) {
    g_table->updateRow(header, std::move(values));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    g_tableDrainer.reset();
    g_table.reset();
  }
}
BENCHMARK(BM_TableUpdateRow)->Threads(1)->Threads(8)->UseRealTime();

std::mutex g_mutex;
std::vector<TypedValuesImpl<8, 3>> g_rows;
std::unique_ptr<Drainer> g_vectorDrainer;

void BM_MutexVector(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_vectorDrainer = std::make_unique<Drainer>([] {
      std::vector<TypedValuesImpl<8, 3>> taken;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        taken.swap(g_rows);
      }
    });
  }
  UserValues values = benchValues(g_schema);
  ObjectHeader header(static_cast<uint64_t>(state.thread_index() + 1), 7);
  const unsigned headerCount = g_schema.headerCount();
  for (auto _ : state) {
    // The same full row updateRow builds, pushed under the lock.
    TypedValuesImpl<8, 3> row(g_schema.getTypes().data());
    row.checkSize(g_schema.columnCount());
    header.setValues(row);
    for (unsigned i = 0; i < values.size(); ++i) row.setValue(headerCount + i, values.getTypes()[i], values[i]);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rows.push_back(std::move(row));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    g_vectorDrainer.reset();
    g_rows.clear();
  }
}
BENCHMARK(BM_MutexVector)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
