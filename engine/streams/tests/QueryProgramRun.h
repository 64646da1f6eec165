// QueryProgramRun: what the operator nodes' end-to-end tests share — an ROZ
// program over Tick(sym, qty) events, run in a monitor's onload once
// interpreted and once as native code, with the lines it prints compared.
//
//   class WhereQueryRunTest : public QueryProgramTest {};
//   TEST_P(WhereQueryRunTest, PrintsWhatPasses) { runProgram(); }
//   INSTANTIATE_TEST_SUITE_P(Queries, WhereQueryRunTest,
//       ::testing::Combine(::testing::Values(QueryProgram{"Filter", body, inputs, printed}), ::testing::Bool()),
//       programName);
//
//   // A persistent monitor's program, snapshotted and restarted between
//   // two runs of events: what each run printed.
//   Printed lines = printedAcrossRestart(source, {"Tick(\"A\",1)"}, {{"Tick(\"A\",2)"}}, integerSum);
//
// Thread safety: the test's thread.
#ifndef VQENGINE_STREAMS_TESTS_QUERYPROGRAMRUN_H
#define VQENGINE_STREAMS_TESTS_QUERYPROGRAMRUN_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/Table.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "streams/persistence/PersistentNetwork.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq::streamtests {

// A case may leave out the members that have initialisers.
struct QueryProgram {
  const char* name;
  std::string body;                  // statements of the onload action
  std::vector<std::string> inputs;   // event texts and &TIME ticks, in order
  std::vector<std::string> printed;  // the lines expected
  std::string uses{};                // declarations before the events (using lines)
};

// Parameters: the program and whether it runs as native code.
class QueryProgramTest : public ::testing::TestWithParam<std::tuple<QueryProgram, bool>> {
 protected:
  void runProgram() {
    const auto& [program, native] = GetParam();
    std::optional<testsupport::CompiledRuntime> compiled;
    if (native) compiled.emplace();
    testsupport::RozRunner roz;
    const testsupport::RozRunner::Outcome out = roz.run(
        (program.uses.empty() ? "" : program.uses + "\n") + "event Tick { string sym; integer qty; }\nmonitor M { action onload() {\n" + program.body + "\n} }",
        program.inputs);
    EXPECT_EQ(std::vector<std::string>{}, out.errors);
    EXPECT_EQ(program.printed, out.printed);
  }
};

inline std::string programName(const ::testing::TestParamInfo<std::tuple<QueryProgram, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
}

// A runner's first run puts its own recorder of the engine log in place for
// the rest of the process: a test's LogLineRecorder made after this call
// sees the lines of the runs in it.
inline void settleEngineLog() {
  static const bool settled = [] {
    testsupport::RozRunner().run("");
    return true;
  }();
  (void)settled;
}

using Printed = std::vector<std::vector<std::string>>;

// What a test does to the store between the snapshot and the restart (a
// damaged store), given the restarted monitor's type.
using StoreDamage = void (*)(testsupport::SnapshotStore& store, ZavuvivivuTypeDependent& monitor);

// Damages table (a partition or group table) as a broken store would: a
// copy of its first stored row whose key names no object, committed.
inline void addKeylessRow(testsupport::SnapshotStore& store,
                          const std::shared_ptr<persistence::Table<persistence::StreamsGroupHeader>>& table) {
  ASSERT_NE(nullptr, table);
  const auto stored = store.rows(table->getSchema().getName());
  ASSERT_FALSE(stored.empty());
  struct Copy {
    void recover(const persistence::StreamsGroupHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
                 persistence::Table<persistence::StreamsGroupHeader>& into) {
      persistence::StreamsGroupHeader keyless(header.queryId, 0);
      into.updateRow(keyless, std::move(values));
    }
  } copy;
  table->recoverRow(copy, stored.front());
  store.snapshot({});
  EXPECT_EQ(stored.size() + 1, store.rows(table->getSchema().getName()).size());
}

// The types besides the monitor whose tables a restart recovers, their
// tables declared in the store of the run.
using RestartTables = std::vector<ZavuvivivuTypeDependent*> (*)();

// The built-in integer sum's aggregate type.
inline std::vector<ZavuvivivuTypeDependent*> integerSum() {
  auto* family = dynamic_cast<AggregateFamily*>(NameStore::lookup("com.veloq.aggregates.sum", false));
  if (family == nullptr) return {};
  vqtl::Vector<ZavuvivivuType*> integer;
  integer.add(ZavuvivivuType::integerType);
  AggregateType* sum = family->get(AggregateType::Sig(integer, AggregateType::either));
  if (sum == nullptr) return {};
  sum->initPersistenceSchema();
  return {sum};
}

// The hidden key event types of the partitioned and grouped queries of
// type, whose objects (the keys) the engine recovers with every other type.
inline std::vector<ZavuvivivuEventType*> hiddenKeyTypes(ZavuvivivuTypeDependent& type) {
  std::vector<ZavuvivivuEventType*> keys;
  auto add = [&keys](const ZavuvivivuAction* action) {
    if (ZavuvivivuEventType* key = StreamQueryDefinition::keyTypeOf(action)) keys.push_back(key);
  };
  for (unsigned long i = 0; i < esq::numStreamQueryDefinitions(type); ++i) {
    const StreamQueryDefinition& definition = esq::getStreamQueryDefinition(type, static_cast<unsigned short>(i));
    add(definition.groupKeyAction);
    for (unsigned long k = 0; k < definition.inputs.count(); ++k) add(definition.inputs[k].partitionKeyAction);
  }
  return keys;
}

// Runs source (declaring persistent monitor M, whose one instance is
// made at load) over before, snapshots (with the tables of its hidden key
// types), ends the instance as a stopped
// engine leaves it (only the rows of the snapshot remain), restarts it from
// the store with M's tables, those of tables and those of the source's
// types named in declared (events whose objects the query holds), then
// feeds each lot of after: the lines printed by the first run, then by
// each lot. damage, when given, changes the store before the restart.
inline Printed printedAcrossRestart(const std::string& source, const std::vector<std::string>& before,
                                    const std::vector<std::vector<std::string>>& after,
                                    RestartTables tables, const std::vector<std::string>& declared = {},
                                    StoreDamage damage = nullptr) {
  Printed printed;
  PersistentNetwork::table.reset();  // opened again in the test's store
  testsupport::SnapshotStore store;
  testsupport::RozRunner roz;
  std::vector<ZavuvivivuTypeDependent*> types = tables != nullptr ? tables() : std::vector<ZavuvivivuTypeDependent*>{};
  const testsupport::RozRunner::Outcome first = roz.run(source, before);
  EXPECT_EQ(std::vector<std::string>{}, first.errors);
  printed.push_back(first.printed);
  auto* type = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
  EXPECT_NE(nullptr, type);
  if (type == nullptr) return printed;
  const std::vector<ZavuvivivuEventType*> keys = hiddenKeyTypes(*type);
  for (ZavuvivivuEventType* key : keys) key->initPersistenceSchema();
  store.snapshotContexts({&roz.context()});
  if (damage != nullptr) damage(store, *type);
  Monitor* monitor = nullptr;
  testsupport::runOn(roz.context(), [&](Context* context) {
    MThread* instance = context->copyMThreads().at(0);
    monitor = instance->getMonitor();
    context->removeMThread(instance);
    delete instance;
  });
  types.push_back(type);
  for (const std::string& name : declared) {
    auto* held = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find(name));
    EXPECT_NE(nullptr, held) << name;
    if (held != nullptr) types.push_back(held);
  }
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, types);
  for (ZavuvivivuEventType* key : keys) key->recoverObjectsImpl(restart.recoverer());
  restart.restartInstances();
  restart.finish();
  for (const std::vector<std::string>& lot : after) printed.push_back(roz.run("", lot).printed);
  PersistentNetwork::table.reset();
  return printed;
}

}  // namespace com::veloq::zavuvivivu::esq::streamtests

#endif
