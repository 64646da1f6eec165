// The stream network's section of a state dump: what the context gathered,
// written in its fixed order, and the section in an instance's dump.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "engineclient/StringBuffer.h"
#include "streams/network/MScriptElement.h"
#include "definitions/StreamListenerDefinition.h"
#include "streams/network/Network.h"
#include "streams/network/QueryImpl.h"
#include "streams/network/Visitors.h"
#include "testsupport/AnnotationTypes.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestNode.h"
#include "types/EPLAnnotation.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// The buffer's data may be null, and a std::string must not be constructed from a null pointer, so
// an empty literal takes its place.
std::string text(StringBuffer& out) { return std::string(out.data == nullptr ? "" : out.data, out.size); }

// Whether the types made while it lives count as built in (as those made at
// start-up do), whatever the test program did before.
class BuiltinScope {
 public:
  // The flag is global to the process, so the old value is saved and put back. Scopes may follow
  // or enclose one another as long as they end in reverse order.
  explicit BuiltinScope(bool builtin) : saved_(NameStore::makingBuiltins) { NameStore::makingBuiltins = builtin; }
  ~BuiltinScope() { NameStore::makingBuiltins = saved_; }

 private:
  bool saved_;
};

// A harness network with nodes of two queries, and record types standing in
// for aggregate types: a built-in one, a declared one with members and one
// without.
class NetworkDumpTest : public ::testing::Test {
 protected:
  NetworkDumpTest() {
    {
      // The inner block ends this scope as soon as the built-in type exists; the two types after
      // it must be made with the flag off, or they would be listed as builtin.
      BuiltinScope builtin(true);
      builtinType = types.add("DumpBuiltinAgg", EPLAnnotationType::kOnEvents);
    }
    BuiltinScope declared(false);
    // The three members get the names f0, f1 and f2 in this order, which the expected dump text
    // relies on.
    memberType = types.add("DumpDeclaredAgg", EPLAnnotationType::kOnEvents,
                           {ZavuvivivuType::integerType, ZavuvivivuType::seqIntegerType, ZavuvivivuType::floatType});
    emptyType = types.add("DumpEmptyAgg", EPLAnnotationType::kOnEvents);
  }
  // Members are destroyed in reverse order, so the owners, the annotations and runs would go
  // before nodes. Clearing first lets the nodes go while the queries they belong to and the list
  // they record into still exist.
  ~NetworkDumpTest() override { nodes.clear(); }

  // The fixture owns the node. The returned pointer survives growth of the vector, since only the
  // unique_ptr moves.
  StreamTestNode* node(Owner* owner) {
    nodes.push_back(std::make_unique<StreamTestNode>(*network, StreamTestNode::records(runs, "n"), owner));
    return nodes.back().get();
  }
  // Keeps a reference in made, because the dump entries are given raw pointers from get() and
  // would otherwise be left with a dead object once the caller's temporary is gone.
  std::shared_ptr<EPLAnnotation> instanceOf(ZavuvivivuType* type, std::vector<ZavuvivivuValue> values = {}) {
    made.push_back(EPLAnnotation::make(type, values.empty() ? nullptr : values.data()));
    return made.back();
  }
  std::string output(const ToStringAll::Context& collected) {
    StringBuffer out;
    collected.output(out);
    return text(out);
  }

  testsupport::AnnotationTypes types;
  ZavuvivivuType* builtinType = nullptr;
  ZavuvivivuType* memberType = nullptr;
  ZavuvivivuType* emptyType = nullptr;
  StreamNetworkHarness harness{"dumpM"};
  // A reference to the harness's own pointer, so harness has to be declared before it.
  Network*& network = harness.network;
  std::vector<std::unique_ptr<StreamTestNode>> nodes;
  std::vector<std::shared_ptr<EPLAnnotation>> made;
  std::vector<std::string> runs;
  // The two locations are what the dump prints for a query, and so tell the two owners apart in
  // the expected text.
  Owner::Ref first{new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"first.mon", 7}})};
  Owner::Ref second{new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"second.mon", 20}})};
};

TEST_F(NetworkDumpTest, AnEmptyNetworkWritesTheHeadingAndTheClosingLineOnly) {
  StringBuffer out;
  // Goes through the network itself; most tests below fill a Context by hand and write that
  // instead.
  network->toStringAll(out);
  EXPECT_EQ("\t\t\tStreams:\n\n", text(out));
}

TEST_F(NetworkDumpTest, EachInstanceIsListedUnderItsQueryInTheOrderAdded) {
  ToStringAll::Context collected;
  ToStringAll::Context::Entry& entry = collected.addQueryNode(node(first.get()));
  entry.instances.push_back(instanceOf(builtinType).get());
  ZavuvivivuValue values[3];
  // Each value is set through the union member that fits its field: i for the integer, o for the
  // sequence and f for the float.
  values[0].i = -42;
  // A null sequence is a legal field value and must come out as (null).
  values[1].o = nullptr;
  values[2].f = 2.5;
  entry.instances.push_back(instanceOf(memberType, {values[0], values[1], values[2]}).get());
  entry.instances.push_back(instanceOf(emptyType).get());
  // Added without instances, so its heading ends without the colon that introduces a list.
  collected.addQueryNode(node(second.get()));
  EXPECT_EQ("\t\t\tStreams:\n"
            "\t\t\t\tQuery at first.mon line 7:\n"
            "\t\t\t\t\tInstance of DumpBuiltinAgg (builtin)\n"
            "\t\t\t\t\tInstance of DumpDeclaredAgg:\n"
            "\t\t\t\t\t\tf0 = -42\n"
            "\t\t\t\t\t\tf1 = (null)\n"
            "\t\t\t\t\t\tf2 = 2.5\n"
            "\t\t\t\t\tInstance of DumpEmptyAgg (no members)\n"
            "\t\t\t\tQuery at second.mon line 20\n"
            "\n",
            output(collected));
}

TEST_F(NetworkDumpTest, AQueryWaitingOnItsTimerSaysSoBeforeItsInstances) {
  ToStringAll::Context collected;
  StreamTestNode* timed = node(first.get());
  // The time itself does not appear in the dump, only the note that a timer is pending.
  timed->setWakeupTime(3.0);
  collected.addQueryNode(timed).instances.push_back(instanceOf(builtinType).get());
  EXPECT_EQ("\t\t\tStreams:\n"
            "\t\t\t\tQuery at first.mon line 7 (waiting on timer):\n"
            "\t\t\t\t\tInstance of DumpBuiltinAgg (builtin)\n"
            "\n",
            output(collected));
}

// The entry keeps the smallest ordinal and the earliest wake-up of the
// query's nodes, whichever node brought them.
TEST_F(NetworkDumpTest, AQueryEntryTakesTheLowestOrdinalAndEarliestWakeupOfItsNodes) {
  // Nodes receive rising ordinals as they are made, so this one is the lowest, the first query's
  // lies in the middle and secondLate is the highest.
  StreamTestNode* secondEarly = node(second.get());
  StreamTestNode* firstLate = node(first.get());
  StreamTestNode* secondLate = node(second.get());
  // Only this node of the second query has a timer. Adding secondEarly, which has none, must not
  // wipe out the 9.0.
  secondLate->setWakeupTime(9.0);
  ToStringAll::Context collected;
  collected.addQueryNode(secondLate);
  collected.addQueryNode(firstLate);
  // Added last on purpose. With the ordinal of secondLate, the second query would sort behind the
  // first; this node lowers the entry's ordinal, and the expected text puts second.mon on top.
  const ToStringAll::Context::Entry& entry = collected.addQueryNode(secondEarly);
  EXPECT_EQ(secondEarly->ordinal(), entry.lowestOrdinal);
  EXPECT_EQ(9.0, entry.earliestWakeup);
  EXPECT_EQ("\t\t\tStreams:\n\t\t\t\tQuery at second.mon line 20 (waiting on timer)\n"
            "\t\t\t\tQuery at first.mon line 7\n\n",
            output(collected));
}

TEST_F(NetworkDumpTest, ListenersFollowTheQueriesInOrdinalOrderAndLeaveTheirMarksAtRest) {
  StreamListenerDefinition definition;
  definition.coassignments.add(StreamListenerDefinition::CoassignmentTo{});
  // The extra ten places this listener's ordinal beyond the one that earlier gets from the
  // counter, although later is made and activated first.
  uint64_t laterOrdinal = network->takeOrdinal() + 10;
  MScriptElement::PerItem later(laterOrdinal, &definition, nullptr, nullptr);
  MScriptElement::PerItem earlier(*network->ordinalCounter(), &definition, nullptr, nullptr);
  later.activateImpl(*network);
  earlier.setWakeupTime(5.0);
  // This listener is never activated, only scheduled, so it is listed only if the walk also covers
  // nodes waiting on a wake-up. Its line carries no timer note, unlike a query's.
  earlier.rescheduleWakeup(*network);
  // Activated last, yet its query is written first, because queries come ahead of listeners
  // whatever their order of activation.
  node(first.get())->activateImpl(*network);
  StringBuffer out;
  network->toStringAll(out);
  EXPECT_EQ("\t\t\tStreams:\n"
            "\t\t\t\tQuery at first.mon line 7\n"
            "\t\t\t\tStream listener at  line 0:\n"
            "\t\t\t\tStream listener at  line 0:\n"
            "\n",
            text(out));
  // A mark left set would carry over into the next walk of the network.
  EXPECT_EQ(0u, later.markWord());
  EXPECT_EQ(0u, earlier.markWord());
}

// --- through a running program ---

// The runner's own recorder takes the engine log at its first run: a run of
// nothing first.
class NetworkDumpRozTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no dump is taken after a
  // failed first run.
  void SetUp() override { ASSERT_EQ(std::vector<std::string>{}, roz.run("").errors); }

  testsupport::RozRunner roz;
};

TEST_F(NetworkDumpRozTest, AnInstanceWithAStreamSourceDumpsItAfterItsListeners) {
  const std::string program =
      "event Tick { string sym; }\n"
      "monitor M {\n"
      "  action onload() {\n"
      "    stream<Tick> s := all Tick();\n"
      "    on Tick() {}\n"
      "  }\n"
      "}\n";
  ASSERT_EQ(std::vector<std::string>{}, roz.run(program).errors);
  const std::string dump = ZavuvivivuImplementation::toStringAllRequest({});
  // The dump names the source by the package of the runner's unit, so the file name is derived
  // from the last run and not fixed here.
  const std::string file = roz.unit().package() + ".mon";
  // Attaches the whole dump to any failure below, where the searches alone would only report a
  // missing position.
  SCOPED_TRACE(dump);
  const std::size_t streams = dump.find("\t\t\tStreams:\n");
  ASSERT_NE(std::string::npos, streams);
  // Searches backwards from the streams heading, so a match means that at least one listener was
  // written before it.
  EXPECT_NE(std::string::npos, dump.rfind("Listener id ", streams)) << "the listeners come first";
  EXPECT_NE(std::string::npos, dump.find("\t\t\t\tStream event expression at " + file + " line 4\n", streams));
  // Nothing ran in between, so a second dump must be identical; a node still marked by the first
  // walk could change it.
  EXPECT_EQ(dump, ZavuvivivuImplementation::toStringAllRequest({})) << "the walk left every mark at rest";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
