// Stream listeners end to end: ROZ programs whose `from` statements read
// streams made from event templates, run through the byte-code
// interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "streams/network/MScriptElement.h"
#include "streams/network/Flow.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentNetwork.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamListenerDefinition.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/ResumeToEnd.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/StreamTestEnds.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

const char* const kTick = "event Tick { string sym; integer qty; }\n";

// As in a started engine: a program's containers (sequence<Tick>) have
// their methods.
class EngineStarted : public ::testing::Environment {
 public:
  void SetUp() override { testsupport::finishBuiltinsOnce(); }
};
// The call has to run before the tests start, and initializing a namespace-scope variable does
// that. Googletest takes ownership of the environment, so nothing here deletes it.
const auto* const kEngineStarted = ::testing::AddGlobalTestEnvironment(new EngineStarted);

// Wraps the two fragments into one program: members land at monitor scope and outlive onload,
// while body runs inside onload, where its variables are locals that a listener has to capture.
std::string monitorWith(const std::string& members, const std::string& body) {
  return std::string(kTick) + "monitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}\n";
}

// One program and what it must print. The name becomes part of the test's name, so it must be
// unique in the list and hold only letters, digits and underscores.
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
  // Errors are compared as well as output, so a program that fails to compile shows its messages
  // and not merely missing lines.
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
}

const char* const kStream = "stream<Tick> s := all Tick();\n";

// The cases cover the targets a from statement can fill: a new local, a sequence that takes the
// whole lot, and an existing monitor variable. Events sent one by one arrive as lots of one, hence
// the sizes "1", "1". The captured counter adds up as 0+1=1, 1+2=3, 3+3=6. In the last case the
// Tick with qty 0 is still printed although it also triggers the quit, and the Tick with 7 is not.
INSTANTIATE_TEST_SUITE_P(
    Listeners, ListenerRunTest,
    ::testing::Values(
        RunCase{"PerItemNewLocal", "", std::string(kStream) + "from s as t { print t.qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"PerItemNewLocalAfterColon", "", std::string(kStream) + "from s : t { print t.qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"PerLotSizeOfEachLot", "",
                std::string(kStream) + "sequence<Tick> ts; from s : ts { print ts.size().toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"1", "1"}},
        RunCase{"PerLotOfOneEach", "",
                std::string(kStream) + "sequence<Tick> ts; from s : ts { print ts[0].qty.toString(); }",
                {"Tick(\"A\",11)", "Tick(\"B\",20)"}, {"11", "20"}},
        RunCase{"AChangedItemIsTheListenersOwnCopy", "",
                std::string(kStream) +
                    "from s as t { t.qty := 99; print t.qty.toString(); }\n"
                    "from s as u { print u.qty.toString(); }",
                {"Tick(\"A\",11)"}, {"99", "11"}},
        RunCase{"MonitorVariableKeepsTheLastItem", "Tick last;",
                std::string(kStream) + "from s : last { print last.sym; }",
                {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {"A", "B"}},
        RunCase{"CapturedLocalLivesFromRunToRun", "",
                "integer n := 0;\n" + std::string(kStream) + "from s as t { n := n + t.qty; print n.toString(); }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)"}, {"1", "3", "6"}},
        RunCase{"QuitInTheBlockStopsAfterThatItem", "",
                std::string(kStream) + "listener l := from s : t { print t.qty.toString(); l.quit(); }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)"}, {"1"}},
        RunCase{"QuitOfTheStreamEndsTheListener", "",
                std::string(kStream) +
                    "listener l := from s as t { print t.qty.toString(); }\n"
                    "on Tick(qty=0) { s.quit(); }",
                {"Tick(\"A\",5)", "Tick(\"A\",0)", "Tick(\"A\",7)"}, {"5", "0"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// --- nodes over flows the test writes ---

// The listeners of a compiled monitor (in an action that never runs),
// whose nodes the tests make over flows they write themselves, on the
// instance's context.
class ListenerNodeTest : public ::testing::Test {
 protected:
  // The values are the positions of the from statements in the program that SetUp compiles, and
  // definition() uses them as indexes. Reordering those statements means reordering these names.
  enum Listener { kNewLocal, kMonitorVariable, kPerLot };

  // The empty listener on Keep gives the instance something to wait for after onload, since
  // withNode needs a live instance in the context. The action never is compiled but not called, so
  // its three listeners exist as definitions without nodes.
  void SetUp() override {
    const RozRunner::Outcome out = roz.run(
        "event Keep { }\n"
        "monitor M { integer last; sequence<integer> batch;\n"
        "action onload() { on Keep() { } }\n"
        "action never(stream<integer> s) {\n"
        "from s as i { print i.toString(); }\n"
        "from s : last { print \"last \" + last.toString(); }\n"
        "from s : batch { print \"lot\"; }\n"
        "} }");
    ASSERT_EQ(Lines{}, out.errors);
    type = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
    ASSERT_NE(nullptr, type);
  }

  const StreamListenerDefinition& definition(Listener which) {
    return esq::getStreamListenerDefinition(*type, static_cast<unsigned short>(which));
  }

  // On the context: a node of listener which over a new flow, then body
  // with the instance, its network, the node and a writer of the flow;
  // answers what the body's runs printed. The flow (and with it the node)
  // goes when the writer does.
  template <class Body>
  Lines withNode(Listener which, Body body) {
    // The output is collected here because the node, flow and writer are gone once runOn returns.
    // For the same reason the tests copy what they want to check into variables of their own
    // inside the body.
    Lines printed;
    testsupport::runOn(roz.context(), [&](Context* context) {
      MThread* instance = context->copyMThreads().at(0);
      Network* network = esq::Network::from(instance->createEsqNetwork());
      const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
      // The stream must carry integers, the type that the three listeners in the program expect.
      ZavuvivivuValue stream = ZavuvivivuValue::fromObject(
          ZavuvivivuStream::make(ZavuvivivuStreamType::getStreamType(ZavuvivivuType::integerType, nullptr), args));
      testsupport::RecordingWriter writer;
      // The writer joins the flow of the very stream that the node is made on below, so what it
      // writes reaches that node.
      writer.attach(*Flow::from(static_cast<ZavuvivivuStream*>(stream.o)->flow));
      MScriptElement* node =
          MScriptElement::make(*network->ordinalCounter(), &definition(which), &stream, nullptr, args);
      // A failed assertion leaves just this lambda. It stands before the capture begins, so a
      // failure here does not leave stdout captured.
      ASSERT_NE(nullptr, node);
      ::testing::internal::CaptureStdout();
      body(*instance, *network, *node, writer);
      printed = lines(::testing::internal::GetCapturedStdout());
    });
    return printed;
  }

  // Writes values into the writer's flow as one lot and runs the pass.
  static void pass(MThread& instance, Network& network, testsupport::RecordingWriter& writer,
                   std::initializer_list<int64_t> values) {
    {
      // The inner scope ends this Writer before the pass starts, so the values are complete as one
      // lot when the network runs.
      Flow::NodeToFlow::Writer items(writer, network);
      for (int64_t v : values) items.append(ZavuvivivuValue::fromInt(v));
    }
    // Expects the pass to finish in one go. A test whose block waits has to run the network
    // itself.
    EXPECT_TRUE(network.run(instance, std::nan("")).isDone());
  }

  // Splits at newlines. The newline at the end of the text adds no empty entry, so "1\n2\n" gives
  // two lines and empty text gives none.
  static Lines lines(const std::string& text) {
    Lines out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Reads a monitor variable by its slot in the instance's top-level object. The index comes from
  // a listener's coassignment, and it means a monitor variable only for the listeners that assign
  // to one; for kNewLocal it is an index into the node's own storage.
  static ZavuvivivuValue global(MThread& instance, uint32_t index) {
    return instance.getTopLevelObject()->slots()[index];
  }

  RozRunner roz;
  ZavuvivivuTypeDependent* type = nullptr;
};

TEST_F(ListenerNodeTest, PerItemRunsTheBlockOncePerItemInOrderAndEmptiesItsLocal) {
  uint32_t target = 0;
  const Lines printed = withNode(kNewLocal, [&](MThread& instance, Network& network, MScriptElement& node,
                                                testsupport::RecordingWriter& writer) {
    // Nodes that run per item report 3 here, and the per-lot node further down reports 4, so this
    // confirms which kind make() chose.
    EXPECT_EQ(3u, node.getTypeDiscriminant());
    pass(instance, network, writer, {1, 2, 3});
    target = definition(kNewLocal).coassignments[0].index;
    // Read inside the body because the storage belongs to a node that does not outlive withNode.
    EXPECT_EQ(0u, node.getDefinition().storage->values()[target].u) << "the local is empty between runs";
  });
  EXPECT_EQ((Lines{"1", "2", "3"}), printed);
}

TEST_F(ListenerNodeTest, AnEmptyLotRunsNoBlock) {
  const Lines printed = withNode(kNewLocal, [&](MThread& instance, Network& network, MScriptElement& node,
                                                testsupport::RecordingWriter&) {
    // Activates the node by hand without writing anything, which gives it a turn with no items.
    node.activateImpl(network);
    EXPECT_TRUE(network.run(instance, std::nan("")).isDone());
  });
  EXPECT_EQ(Lines{}, printed);
}

TEST_F(ListenerNodeTest, AMonitorVariableKeepsTheLastItem) {
  int64_t last = 0;
  const Lines printed = withNode(kMonitorVariable, [&](MThread& instance, Network& network, MScriptElement&,
                                                       testsupport::RecordingWriter& writer) {
    pass(instance, network, writer, {4, 5, 6});
    // The last value stays in the monitor variable after the pass, unlike the new local of the
    // first listener, which is emptied.
    last = global(instance, definition(kMonitorVariable).coassignments[0].index).i;
  });
  EXPECT_EQ((Lines{"last 4", "last 5", "last 6"}), printed);
  EXPECT_EQ(6, last);
}

TEST_F(ListenerNodeTest, PerLotHandsTheBlockOneSequenceOfTheLot) {
  uint64_t size = 0;
  int64_t fifth = 0;
  const Lines printed = withNode(kPerLot, [&](MThread& instance, Network& network, MScriptElement& node,
                                              testsupport::RecordingWriter& writer) {
    EXPECT_EQ(4u, node.getTypeDiscriminant());
    pass(instance, network, writer, {1, 2, 3, 4, 5});
    // The slot holds the sequence as an object pointer. Size and fifth element are copied out at
    // once, so that the comparisons below do not depend on the sequence still existing.
    auto* batch =
        static_cast<ZavuvivivuSequence*>(global(instance, definition(kPerLot).coassignments[0].index).o);
    ASSERT_NE(nullptr, batch);
    size = batch->size();
    fifth = (*batch)[4].i;
  });
  // Five items but one line: the block ran once for the whole lot.
  EXPECT_EQ(Lines{"lot"}, printed);
  EXPECT_EQ(5u, size);
  EXPECT_EQ(5, fifth);
}

// The debug line: per item once per run, after the network's header; per
// lot once per input, without it.
TEST_F(ListenerNodeTest, TheDebugLineCountsTheItemsOfTheRun) {
  struct Case {
    Listener listener;
    std::initializer_list<int64_t> items;
    bool header;
    const char* text;
  };
  for (const Case& c : {Case{kNewLocal, {1, 2, 3}, true, " Running stream listener for 3 events"},
                        Case{kPerLot, {1, 2, 3, 4, 5}, false, " Running stream listener for 5 events"}}) {
    SCOPED_TRACE(c.text);
    Lines written;
    std::string prefix;
    std::string header;
    withNode(c.listener, [&](MThread& instance, Network& network, MScriptElement& node,
                             testsupport::RecordingWriter& writer) {
      // Created just before the pass, so lines logged while the node was being set up are not
      // among those searched below.
      testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
      pass(instance, network, writer, c.items);
      // Built from the listener's own file name and line number, so the expected text stays right
      // if the program in SetUp is moved around.
      prefix = Network::getApplicationLogPrefix(instance, node.getDefinition().filename(),
                                                node.getDefinition().lineNumber());
      header = "context (" + std::to_string(instance.getContext()->getContextId()) + " - " +
               instance.getContext()->getName() + ") - ";
      // At debug level other lines may be logged as well, so just those about running a listener
      // are kept.
      for (const std::string& line : log.lines()) {
        if (line.find("Running stream listener") != std::string::npos) written.push_back(line);
      }
    });
    // Three items must give one line that says 3, not three lines.
    ASSERT_EQ(1u, written.size());
    const std::string lead = testsupport::kApplicationEventsLead;
    // With the header, the lead and context come first and the rest is looked for anywhere in the
    // line. Without it the whole line must match, which also proves that no header was added.
    if (c.header) {
      EXPECT_EQ(0u, written[0].find(lead + header)) << written[0];
      EXPECT_NE(std::string::npos, written[0].find(prefix + c.text)) << written[0];
    } else {
      EXPECT_EQ(lead + prefix + c.text, written[0]);
    }
  }
}

// A block that waits on the second of three items: the pass waits with it,
// the third item is coassigned only once that block has completed, and the
// local is emptied only after the last item.
TEST_F(ListenerNodeTest, ABlockThatWaitsMidLotHoldsTheRestOfTheLotUntilItCompletes) {
  // Stands for whatever the block waits on; completing it ends the block.
  class Waiting : public Continuation<ZavuvivivuValue> {
   public:
    explicit Waiting(std::vector<int64_t>& seen) : seen_(seen) {}
    Result resume(Context*) override {
      // The marker -2 is not among the item values, so its place in seen shows when the block
      // completed relative to the other items.
      seen_.push_back(-2);
      return ZavuvivivuValue();
    }

   private:
    std::vector<int64_t>& seen_;
  };
  const uint32_t target = definition(kNewLocal).coassignments[0].index;
  std::vector<int64_t> seen;
  std::vector<int64_t> whileWaiting;
  uint64_t slotWhileWaiting = 0;
  // Starts at 1 so that the 0 expected at the end must have been read from the node.
  uint64_t slotAfter = 1;
  withNode(kNewLocal, [&](MThread& instance, Network& network, MScriptElement& node,
                          testsupport::RecordingWriter& writer) {
    testsupport::ActionRunner blocks;
    // Replaces the compiled block with this function. The new local is found in args at the same
    // index as in the node's storage.
    blocks.define(definition(kNewLocal).action, [&](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      seen.push_back(args[target].i);
      // For item 2 the block returns a continuation instead of a value, which leaves it unfinished
      // and makes the pass wait.
      if (args[target].i == 2) return new Waiting(seen);
      return ZavuvivivuValue();
    });
    {
      // Written out here instead of calling pass(), which would report the waiting run as a
      // failure.
      Flow::NodeToFlow::Writer items(writer, network);
      for (int64_t v : {1, 2, 3}) items.append(ZavuvivivuValue::fromInt(v));
    }
    Result<void> r = network.run(instance, std::nan(""));
    ASSERT_FALSE(r.isDone());
    // Copied before resuming, because resume and the third item add to the same vector.
    whileWaiting = seen;
    slotWhileWaiting = node.getDefinition().storage->values()[target].u;
    testsupport::resumeToEnd(r);
    slotAfter = node.getDefinition().storage->values()[target].u;
  });
  EXPECT_EQ((std::vector<int64_t>{1, 2}), whileWaiting);
  // While the block waits, its local still holds item 2; clearing or overwriting it now would take
  // the value away from a block that has not finished.
  EXPECT_EQ(2u, slotWhileWaiting);
  // The marker stands between 2 and 3, so the third item was handed over after the waiting block
  // had completed.
  EXPECT_EQ((std::vector<int64_t>{1, 2, -2, 3}), seen);
  EXPECT_EQ(0u, slotAfter) << "the local is empty once the lot is done";
}

TEST_F(ListenerNodeTest, TheDumpNamesTheBlockAndItsSlots) {
  std::string dump;
  std::string expected;
  withNode(kNewLocal, [&](MThread&, Network&, MScriptElement& node, testsupport::RecordingWriter&) {
    StringBuffer out;
    node.toStringAll(out);
    // An untouched buffer may have no data, and a std::string must not be built from a null
    // pointer.
    dump = std::string(out.data == nullptr ? "" : out.data, out.size);
    expected = "\t\t\t\tStream listener at " + node.getDefinition().filename() + " line 5:\n";
  });
  EXPECT_EQ(0u, dump.find(expected)) << dump;
  // No item has been written, so the block's local i is still empty and shows as 0.
  EXPECT_NE(std::string::npos, dump.find("\t\t\t\t\ti = 0\n")) << dump;
}

// --- persistence ---

// A persistent monitor counting Ticks in a captured local, run in a fresh
// store: the listener's row, and the restart that rebuilds the node.
class PersistentListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistentNetwork::table.reset();  // opened again in this test's store
    // Both Ticks are handled before the snapshot is taken, so the stored row starts out with the
    // counter at 2. The tests below build on that value.
    const RozRunner::Outcome out =
        roz.run(std::string(kTick) +
                    "persistent monitor M { action onload() { integer n := 0; stream<Tick> s := all Tick();\n"
                    "from s as t { n := n + 1; print n.toString(); } } }",
                {"Tick(\"A\",1)", "Tick(\"A\",2)"});
    ASSERT_EQ(Lines{}, out.errors);
    ASSERT_EQ((Lines{"1", "2"}), out.printed);
    type = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
    ASSERT_NE(nullptr, type);
    // The listener's table must exist before the snapshot, since listenerRows() finds the rows
    // through its schema name.
    ASSERT_NE(nullptr, esq::getStreamListenerDefinition(*type, 0).table);
    store.snapshotContexts({&roz.context()});
  }

  // The table is static and would carry over into the next test. TearDown runs before the
  // fixture's members are destroyed, so the table is dropped while its store still exists.
  void TearDown() override { PersistentNetwork::table.reset(); }

  std::vector<persistence::TypedValuesImpl<8, 3>> listenerRows() {
    return store.rows(esq::getStreamListenerDefinition(*type, 0).table->getSchema().getName());
  }

  // Declared ahead of roz, so it is destroyed after it and the store outlives the engine objects
  // that were snapshotted into it.
  testsupport::SnapshotStore store;
  RozRunner roz;
  ZavuvivivuTypeDependent* type = nullptr;
};

TEST_F(PersistentListenerTest, TheRowHoldsOrdinalInputFlowAndTheCounterAfterTheRuns) {
  const persistence::Schema& schema = esq::getStreamListenerDefinition(*type, 0).table->getSchema();
  const std::vector<std::string>& names = schema.getNames();
  // The listener's own columns follow the header columns: first the ordinal, then one input flow,
  // then the captured local n. The tests address them as headerCount() plus 0, 1 and 2.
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
  const unsigned n = esq::getStreamListenerDefinition(*type, 0).table->getSchema().headerCount() + 2;
  // Checks the old value first, so that the 3 below can only come from a rewritten row.
  ASSERT_EQ(2, listenerRows().at(0)[n].i);
  // Goes to the monitor that SetUp loaded, whose counter stands at 2, so one more Tick prints 3.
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
    // Taken before the instance is deleted, because the restart needs the monitor and the last
    // check needs the ordinal.
    monitor = instance->getMonitor();
    ordinal = listenerRows().at(0)[esq::getStreamListenerDefinition(*type, 0).table->getSchema().headerCount()].u;
    // What a stopped engine leaves: the rows of the last snapshot.
    context->removeMThread(instance);
    delete instance;
  });
  testsupport::RestartDriver restart;
  // Tables are recovered first, then the instances are restarted from them, and finish() completes
  // the restart; no event is sent before that.
  restart.recoverTables({monitor}, {type});
  restart.restartInstances();
  restart.finish();
  std::string dump;
  testsupport::runOn(roz.context(), [&](Context* context) {
    std::vector<MThread*> instances = context->copyMThreads();
    // Leaves dump empty when the instance or its network did not come back, and the check that
    // follows then fails.
    if (instances.size() != 1 || instances[0]->getEsqNetwork() == nullptr) return;
    StringBuffer out;
    instances[0]->getEsqNetwork()->toStringAll(out);
    dump = std::string(out.data == nullptr ? "" : out.data, out.size);
  });
  // No Tick has arrived since the restart, so the 2 must have come from the stored row.
  EXPECT_NE(std::string::npos, dump.find("\t\t\t\t\tn = 2\n")) << dump;

  EXPECT_EQ((Lines{"3"}), roz.run("", {"Tick(\"A\",7)"}).printed);
  store.snapshotContexts({&roz.context()});
  const auto rows = listenerRows();
  // Still one row after the restart and a further snapshot: the rebuilt node goes on with its old
  // row and does not add a second.
  ASSERT_EQ(1u, rows.size());
  const unsigned user = esq::getStreamListenerDefinition(*type, 0).table->getSchema().headerCount();
  EXPECT_EQ(ordinal, rows[0][user].u) << "the node has its ordinal again";
  EXPECT_EQ(3, rows[0][user + 2].i);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
