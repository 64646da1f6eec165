// Snapshot of persistent stream queries: 1,000 queries of one persistent
// monitor instance per iteration, each an unjoined query without a window
// (its node table an immediate window and the projection) capturing one
// local, marked changed and written (ours: PersistentQueryImpl::persistImpl,
// the query row laid out by QueryRecoveryHelper with the window's visit)
// against building the same rows and writing them with Table::updateRow
// directly (baseline). Both write into one scratch store's query table;
// committing is outside both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/windows/ImmediateWindow.h"
#include "streams/network/NonJoinedQuery.h"
#include "streams/network/Params.h"
#include "streams/persistence/PersistentQueryImpl.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"

namespace {

using namespace com::veloq::zavuvivivu;  // NOLINT: a benchmark of the engine's own types
using esq::StreamQueryDefinition;
using Persistent = esq::PersistentQueryImpl<esq::NonJoinedQuery>;

constexpr int kQueries = 1000;

// Setup is built before each benchmark's timed loop, so making types, table and queries costs no
// measured time. It fills the definition by hand, then makes kQueries live queries with one window
// each. queries[i] and windows[i] belong together, and the baseline relies on that pairing.
struct Setup {
  Setup() {
    NameStore::Locker locked;
    monitor = new Monitor("querySnapshotBench.M");
    instance = std::make_unique<MThread>(monitor, &context, true);
    owner = new testsupport::FakeType("querySnapshotBench.T", NameStore::root);
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    types.add(ZavuvivivuType::integerType);
    types.add(ZavuvivivuType::integerType);
    names.add("k");
    names.add("item");
    select = new ZavuvivivuAction(owner, "select", ZavuvivivuType::integerType, types, names, true, false);
    owner->addAction(select);
    // Slot 0, "k", is the local taken from outside and slot 1 is the item. This count of 1 has to
    // agree with the one-bit capturedLocals set below.
    select->outerMemberCount = 1;
    definition.name = ":q";
    definition.selectAction = select;
    definition.inputs.add(StreamQueryDefinition::Input());
    definition.fixupParent(owner, 0);
    definition.capturedLocals = vqtl::BitSet(1);
    definition.capturedLocals.set(0, true);
    definition.persistData.emplace().nodeCount = 2;
    // The column order is a contract with the baseline, which fills its cells by position:
    // ordinal, k, up, down.
    persistence::Schema schema(owner->getFullName() + ":q:stream_query", persistence::OBJECT_HEADER);
    schema.addUserColumn("+ordinal", persistence::INTEGER);
    schema.addUserColumn("k", persistence::INTEGER);
    schema.addUserColumn("+up", persistence::INTEGER);
    schema.addUserColumn("+down", persistence::INTEGER);
    definition.persistData->queryTable = store->openTable<persistence::ObjectHeader>(schema, {}, false);
    queries.reserve(kQueries);
    for (int i = 0; i < kQueries; ++i) {
      esq::Params params{esq::Params::Spec(definition)};
      // The captured local of query i is i itself. It is set before the storage is handed to the
      // query, and the baseline reads it back from there.
      params.values()[0] = ZavuvivivuValue::fromInt(i);
      Persistent::Spec spec;
      spec.instance = instance.get();
      spec.definition = &definition;
      spec.storage = params.storage();
      Persistent* query = Persistent::create(spec);
      queries.emplace_back(query);
      // The record needs the address of a reference, which this local provides. The one in queries
      // keeps the query alive once this pass ends.
      esq::Owner::Ref ref(query);
      uint64_t index = 0;
      // Starting ordinals are two apart, matching nodeCount: query 0 starts at 1, query 1 at 3,
      // query 999 at 1999, so no two queries share a range.
      uint64_t ordinal = 1 + 2 * static_cast<uint64_t>(i);
      esq::create::spec::Input record;
      record.thread = instance.get();
      record.owner = &ref;
      record.nodeIndex = &index;
      record.nodeOrdinal = &ordinal;
      record.params = &params;
      record.input = &definition.inputs[0];
      windows.push_back(std::make_unique<esq::ImmediateWindow>(record));
      query->setNode(0, windows.back().get());
    }
  }
  // Members would be destroyed only after this body, when owner and monitor are already deleted.
  // Whatever depends on those two is therefore released by hand first, and the name lock is taken
  // just for the deletes.
  ~Setup() {
    windows.clear();
    queries.clear();
    definition.persistData->queryTable.reset();
    instance.reset();
    NameStore::Locker locked;
    delete owner;
    delete monitor;
  }

  // Declared first and so destroyed last, after the definition that refers to its table.
  testsupport::TemporaryPersistence store;
  Context context{"querySnapshotBench"};
  Monitor* monitor = nullptr;
  std::unique_ptr<MThread> instance;
  testsupport::FakeType* owner = nullptr;
  ZavuvivivuAction* select = nullptr;
  StreamQueryDefinition definition;
  std::vector<esq::Owner::Ref> queries;
  std::vector<std::unique_ptr<esq::ImmediateWindow>> windows;
};

void BM_Ours_QuerySnapshot(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    for (const esq::Owner::Ref& query : setup.queries) {
      auto* persistent = static_cast<Persistent*>(query.get());
      // Marking lies inside the timed loop, so its cost counts towards the result.
      persistent->markDirty();
      persistent->persistImpl();
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_Baseline_TableUpdateRow(benchmark::State& state) {
  Setup setup;
  persistence::Table<persistence::ObjectHeader>& table = *setup.definition.persistData->queryTable;
  const persistence::Schema& schema = table.getSchema();
  for (auto _ : state) {
    for (int i = 0; i < kQueries; ++i) {
      auto* persistent = static_cast<Persistent*>(setup.queries[i].get());
      persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
      row.checkSize(schema.userColumnCount());
      // Writing starts at column 0 and each put fills the next one. Query 5 gives its window's
      // ordinal, then 5, 0 and 0.
      persistence::TypedValuesIterator cells{0, &row};
      cells.put(ZavuvivivuValue::fromInt(static_cast<int64_t>(setup.windows[i]->ordinal())));
      cells.put(persistent->storage()->values()[0]);
      cells.put(ZavuvivivuValue::fromInt(0));
      cells.put(ZavuvivivuValue::fromInt(0));
      persistence::ObjectHeader header(persistent->PersistentQuery::instance(), persistent->getObjId());
      // The row is moved away here, so each pass has to build a new one, and that building is
      // timed too.
      table.updateRow(header, std::move(row));
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// Both benchmarks get the same fixed count: 200 iterations of 1,000 queries, or 200,000 row writes
// per repetition, each repetition with a new Setup.
BENCHMARK(BM_Ours_QuerySnapshot)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Baseline_TableUpdateRow)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
