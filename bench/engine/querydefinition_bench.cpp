// Registering stream query definitions with persistence on: 1,000
// definitions per iteration, each a one-input query "within" a period and
// retaining a count, registered with a fresh type (the copy into the type,
// the captured locals, the node selection that decides the columns, the
// query and window tables opened, the builder's step), then the type
// deleted; against opening the same two tables of each query, with the same
// columns, through PersistInterface::openTable alone and releasing them.
// Both run on one scratch store, under tables of their own names, so each
// iteration after the first finds its tables stored.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "persistence/PersistInterface.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuType.h"

namespace {

using namespace com::veloq::zavuvivivu;
using esq::StreamQueryDefinition;

constexpr int kDefinitions = 1000;

testsupport::TemporaryPersistence& store() {
  static testsupport::TemporaryPersistence scratch;
  return scratch;
}

// The generated names of the queries, made once.
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kDefinitions; ++i) made.push_back("q" + std::to_string(i));
    return made;
  }();
  return all;
}

// A type with one outer action of one slot and the clause actions of a
// "within ... retain ..." query nested in it.
struct QueryOwner {
  explicit QueryOwner(const char* name) {
    NameStore::Locker locked;
    type = new testsupport::FakeType(name, NameStore::root);
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> params;
    types.add(ZavuvivivuType::integerType);
    params.add("n");
    auto* outer = new ZavuvivivuAction(type, "outer", nullptr, types, params, true, false);
    type->addAction(outer);
    select = clause(outer);
    within = clause(outer);
    retain = clause(outer);
  }
  ~QueryOwner() {
    NameStore::Locker locked;
    delete type;
  }
  ZavuvivivuActionNested* clause(ZavuvivivuAction* outer) {
    auto* nested = new ZavuvivivuActionNested(outer, "clause", ZavuvivivuType::integerType,
                                              ZavuvivivuAction::Param(ZavuvivivuType::integerType, "item"), true);
    type->addAction(nested);
    // Reading no enclosing slot: the query table has no local column.
    nested->usedLocals = vqtl::BitSet(nested->paramCount);
    return nested;
  }

  testsupport::FakeType* type = nullptr;
  ZavuvivivuActionNested* select = nullptr;
  ZavuvivivuActionNested* within = nullptr;
  ZavuvivivuActionNested* retain = nullptr;
};

void BM_StreamQueryDefinition_OpenQueryTables(benchmark::State& state) {
  store();
  for (auto _ : state) {
    QueryOwner owner("benchDefinitions");
    StreamQueryDefinition definition;
    definition.selectAction = owner.select;
    StreamQueryDefinition::Input input;
    input.windowKind = StreamQueryDefinition::Within;
    input.withinAction = owner.within;
    input.retainAction = owner.retain;
    input.itemType = ZavuvivivuType::integerType;
    definition.inputs.add(input);
    NameStore::Locker locked;
    for (const std::string& name : names()) {
      definition.name = name;
      benchmark::DoNotOptimize(esq::addStreamQueryDefinition(*owner.type, definition));
    }
  }
  state.SetItemsProcessed(state.iterations() * kDefinitions);
}
BENCHMARK(BM_StreamQueryDefinition_OpenQueryTables)->Unit(benchmark::kMillisecond);

void BM_PersistInterface_OpenQueryTables(benchmark::State& state) {
  persistence::PersistInterface& front = store().store();
  std::vector<std::shared_ptr<persistence::Table<persistence::ObjectHeader>>> queries;
  std::vector<std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>>> windows;
  queries.reserve(kDefinitions);
  windows.reserve(kDefinitions);
  for (auto _ : state) {
    for (const std::string& name : names()) {
      const std::string base = "benchTables" + name + ":stream_query";
      persistence::Schema query(base, persistence::OBJECT_HEADER);
      for (const char* column : {"+ordinal", "+up", "+down"}) query.addUserColumn(column, persistence::INTEGER);
      query.addUserColumn("+timeout", persistence::FLOAT);
      query.addUserColumn("+start", persistence::INTEGER);
      query.addUserColumn("+end", persistence::INTEGER);
      persistence::Schema window(base + " window", persistence::STREAMS_ITEM_HEADER);
      window.addUserColumn("+time", persistence::FLOAT);
      window.addUserColumn("+item-order", persistence::INTEGER);
      window.addUserColumn("+retain-order", persistence::INTEGER);
      queries.push_back(front.openTable<persistence::ObjectHeader>(query, {}, false));
      windows.push_back(front.openTable<persistence::StreamsItemHeader>(window, {}, false));
    }
    queries.clear();
    windows.clear();
  }
  state.SetItemsProcessed(state.iterations() * kDefinitions);
}
BENCHMARK(BM_PersistInterface_OpenQueryTables)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
