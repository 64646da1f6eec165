// Recovery of persistent stream queries: the 1,000 queries of one persistent
// monitor instance, each an unjoined query without a window (an immediate
// window and the projection, the operator nodes the definition's builder
// installs) capturing one local, written once by a snapshot. Ours: what a
// restart does with them (the definition's recoverQueries, phase two and
// phase three of the recoverer: each query, its flows and nodes made again
// from its row, its local and its item tables read back) into a fresh
// instance of the same id; baseline: reading the same rows (the query table
// and the item tables) through the store alone (the in-memory store of the
// tests). The recovered instance goes between iterations, untimed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "streams/network/NodeSpec.h"
#include "streams/persistence/PersistentNetwork.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/StreamQueryHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuActionNested.h"

namespace {

using namespace com::veloq::zavuvivivu;  // NOLINT: a benchmark of the engine's own types
using esq::StreamQueryDefinition;
using persistence::TypedValuesImpl;

constexpr int kQueries = 1000;

struct Setup {
  Setup() {
    // The networks' table of the store of an earlier repetition is gone.
    esq::PersistentNetwork::table.reset();
    {
      NameStore::Locker locked;
      monitor = new Monitor("queryRecoveryBenchM");
      monitor->setPersistent(true);
      monitor->initPersistenceSchema();
    }
    // select reads the first local of the enclosing action (slot 2).
    query.selectAction = queries->clause("select", {2});
    query.init();
    writer = std::make_unique<MThread>(monitor, &context, id);
    context.addMThread(writer.get());
    ZavuvivivuValue input = queries->stream(*writer);
    for (int i = 0; i < kQueries; ++i) {
      ZavuvivivuValue locals[5] = {ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(0),
                                   ZavuvivivuValue::fromInt(i), ZavuvivivuValue::fromInt(0),
                                   ZavuvivivuValue::fromInt(0)};
      query.createFactory(esq::create::spec::Query{writer.get(), &query, &input, locals});
    }
    store.snapshotContexts({&context});
    for (const auto& row : store.rows(query.persistData->queryTable->getSchema().getName())) {
      queryIds.push_back(row[1].u);
    }
  }
  // Recovers the written queries into instance; true when every one came
  // back.
  bool recover(MThread* instance) {
    MThreadRecoverer recoverer;
    recoverer.addInstance(id, instance);
    query.recoverQueries(recoverer, *queries->owner);
    recoverer.phase2Objects();
    recoverer.phase3();
    bool all = true;
    for (uint64_t queryId : queryIds) all = all && recoverer.findKept(queryId) != nullptr;
    return all;
  }
  ~Setup() {
    queries.reset();
    context.removeMThread(writer.get());
    writer.reset();
    NameStore::Locker locked;
    delete monitor;
  }

  testsupport::SnapshotStore store;
  Context context{"queryRecoveryBench"};
  Monitor* monitor = nullptr;
  // The instance whose queries the snapshot wrote; the recoveries make
  // theirs in instances of their own with its id.
  std::unique_ptr<MThread> writer;
  static constexpr uint64_t id = 42;
  std::unique_ptr<testsupport::StreamQueryHarness> queries =
      std::make_unique<testsupport::StreamQueryHarness>("queryRecoveryBench");
  StreamQueryDefinition query = queries->definition(1);
  // The object ids of the written queries.
  std::vector<uint64_t> queryIds;
};

void BM_Ours_QueryRecovery(benchmark::State& state) {
  Setup setup;
  if (setup.queryIds.size() != kQueries) {
    state.SkipWithError("the snapshot did not write a row per query");
    return;
  }
  for (auto _ : state) {
    auto* instance = new MThread(setup.monitor, &setup.context, setup.id);
    const bool all = setup.recover(instance);
    state.PauseTiming();
    if (!all) {
      delete instance;
      state.SkipWithError("a query was not recovered");
      break;
    }
    delete instance;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// Copies every row of a table, as a recovery's first reading does.
template <typename Header>
struct RowCopies {
  void recover(const Header&, TypedValuesImpl<8, 1>&& row, persistence::Table<Header>&) {
    rows.push_back(std::move(row));
  }
  std::vector<TypedValuesImpl<8, 1>> rows;
};

template <typename Header>
size_t readRows(const std::shared_ptr<persistence::Table<Header>>& table) {
  if (table == nullptr) return 0;
  RowCopies<Header> copies;
  table->recoverObjects(copies);
  return copies.rows.size();
}

void BM_Baseline_StoreReadsTheRows(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    size_t rows = readRows(setup.query.persistData->queryTable);
    for (unsigned long i = 0; i < setup.query.inputs.count(); ++i) {
      const auto& tables = setup.query.inputs[i].persistData;
      if (!tables) continue;
      rows += readRows(tables->windowTable) + readRows(tables->batchTable);
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

BENCHMARK(BM_Ours_QueryRecovery)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_StoreReadsTheRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
