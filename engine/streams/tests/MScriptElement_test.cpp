// Stream listeners end to end: ROZ programs whose `from` statements read
// streams made from event templates, run through the byte-code
// interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/Monitor.h"
#include "execution/MThread.h"
#include "persistence/MThreadRecoverer.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "streams/MScriptElement.h"
#include "streams/Network.h"
#include "streams/PersistentNetwork.h"
#include "streams/StreamListenerDefinition.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

const char* const kTick = "event Tick { string sym; integer qty; }\n";

std::string monitorWith(const std::string& members, const std::string& body) {
  return std::string(kTick) + "monitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}\n";
}

struct RunCase {
  const char* name;
  std::string members;
  std::string body;
  Lines inputs;
  Lines printed;
};

class ListenerRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(ListenerRunTest, PrintsWhatTheBlockSees) {
  const RunCase& c = GetParam();
  RozRunner roz;
  const RozRunner::Outcome out = roz.run(monitorWith(c.members, c.body), c.inputs);
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
}

const char* const kStream = "stream<Tick> s := all Tick();\n";

INSTANTIATE_TEST_SUITE_P(
    Listeners, ListenerRunTest,
    ::testing::Values(
        RunCase{"PerItemNewLocal", "", std::string(kStream) + "from s as t { print t.qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"PerLotOfOneEach", "",
                std::string(kStream) + "sequence<Tick> ts; from s : ts { print ts[0].qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"MonitorVariableKeepsTheLastItem", "Tick last;",
                std::string(kStream) + "from s : last { print last.sym; }",
                {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {"A", "B"}},
        RunCase{"CapturedLocalLivesFromRunToRun", "",
                "integer n := 0;\n" + std::string(kStream) + "from s as t { n := n + t.qty; print n.toString(); }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)"}, {"1", "3", "6"}},
        RunCase{"QuitInTheBlockStopsAfterThatItem", "",
                std::string(kStream) + "listener l := from s as t { print t.qty.toString(); l.quit(); }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)"}, {"1"}},
        RunCase{"QuitOfTheStreamEndsTheListener", "",
                std::string(kStream) +
                    "listener l := from s as t { print t.qty.toString(); }\n"
                    "on Tick(qty=0) { s.quit(); }",
                {"Tick(\"A\",5)", "Tick(\"A\",0)", "Tick(\"A\",7)"}, {"5", "0"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// --- persistence ---

// A persistent monitor counting Ticks in a captured local, run in a fresh
// store: the listener's row, and the restart that rebuilds the node.
class PersistentListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistentNetwork::table.reset();  // opened again in this test's store
    const RozRunner::Outcome out =
        roz.run(std::string(kTick) +
                    "persistent monitor M { action onload() { integer n := 0; stream<Tick> s := all Tick();\n"
                    "from s as t { n := n + 1; print n.toString(); } } }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)"});
    ASSERT_EQ(Lines{}, out.errors);
    ASSERT_EQ((Lines{"1", "2"}), out.printed);
    type = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
    ASSERT_NE(nullptr, type);
    ASSERT_NE(nullptr, type->getStreamListenerDefinition(0).table);
    store.snapshotContexts({&roz.context()});
  }

  void TearDown() override { PersistentNetwork::table.reset(); }

  std::vector<persistence::TypedValuesImpl<8, 3>> listenerRows() {
    return store.rows(type->getStreamListenerDefinition(0).table->getSchema().getName());
  }

  testsupport::SnapshotStore store;
  RozRunner roz;
  ZavuvivivuTypeDependent* type = nullptr;
};

TEST_F(PersistentListenerTest, TheRowHoldsOrdinalInputFlowAndTheCounterAfterTheRuns) {
  const persistence::Schema& schema = type->getStreamListenerDefinition(0).table->getSchema();
  const std::vector<std::string>& names = schema.getNames();
  ASSERT_EQ(schema.headerCount() + 3, names.size());
  EXPECT_EQ("+ordinal", names[schema.headerCount()]);
  EXPECT_EQ("+up 0", names[schema.headerCount() + 1]);
  EXPECT_EQ("n", names[schema.headerCount() + 2]);
  const auto rows = listenerRows();
  ASSERT_EQ(1u, rows.size());
  const unsigned user = schema.headerCount();
  EXPECT_NE(0u, rows[0][user + 1].u) << "the flow of the stream source";
  EXPECT_EQ(2, rows[0][user + 2].i) << "written again after the runs that counted";
}

// A run that changes the captured counter makes the row due again: the
// row written after onload is rewritten at the next snapshot.
TEST_F(PersistentListenerTest, ARunThatChangesACapturedLocalRewritesTheRow) {
  const unsigned n = type->getStreamListenerDefinition(0).table->getSchema().headerCount() + 2;
  ASSERT_EQ(2, listenerRows().at(0)[n].i);
  ASSERT_EQ((Lines{"3"}), roz.run("", {"Tick(\"A\",7)"}).printed);
  store.snapshotContexts({&roz.context()});
  EXPECT_EQ(3, listenerRows().at(0)[n].i);
}

// The engine stops after the snapshot and starts again: the node is rebuilt
// on the recovered flow with its ordinal and counter, and counts on.
TEST_F(PersistentListenerTest, ARestartRebuildsTheNodeAndItCountsOn) {
  Monitor* monitor = nullptr;
  uint64_t ordinal = 0;
  testsupport::runOn(roz.context(), [&](Context* context) {
    MThread* instance = context->copyMThreads().at(0);
    monitor = instance->getMonitor();
    ordinal = listenerRows().at(0)[type->getStreamListenerDefinition(0).table->getSchema().headerCount()].u;
    // What a stopped engine leaves: the rows of the last snapshot.
    context->removeMThread(instance);
    delete instance;
  });
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, {type});
  restart.restartInstances();
  restart.finish();
  std::string dump;
  testsupport::runOn(roz.context(), [&](Context* context) {
    std::vector<MThread*> instances = context->copyMThreads();
    if (instances.size() != 1 || instances[0]->getEsqNetwork() == nullptr) return;
    StringBuffer out;
    instances[0]->getEsqNetwork()->toStringAll(out);
    dump = std::string(out.data == nullptr ? "" : out.data, out.size);
  });
  EXPECT_NE(std::string::npos, dump.find("\t\t\t\t\tn = 2\n")) << dump;

  EXPECT_EQ((Lines{"3"}), roz.run("", {"Tick(\"A\",7)"}).printed);
  store.snapshotContexts({&roz.context()});
  const auto rows = listenerRows();
  ASSERT_EQ(1u, rows.size());
  const unsigned user = type->getStreamListenerDefinition(0).table->getSchema().headerCount();
  EXPECT_EQ(ordinal, rows[0][user].u) << "the node has its ordinal again";
  EXPECT_EQ(3, rows[0][user + 2].i);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
