/*
 * Drives a stream network pass by pass and checks which nodes run, in what order, and what is
 * logged. Test nodes are queued either by activation or by a wake-up time; run() then takes the
 * activated ones and those due at the given time, and the recording nodes add their names to the
 * fixture's runs. A node that has to wait makes run() return a continuation, and the pass stays
 * open until that is resumed to its end. Later groups cover exceptions leaving a pass, the text of
 * log entries, and the listener count and dump that walk the queued nodes.
 */
#include "streams/network/Network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "streams/network/MScriptElement.h"
#include "definitions/StreamListenerDefinition.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/Profiler.h"
#include "streams/network/QueryImpl.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/OwnerLog.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestNode.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// NaN compares false with any time, so a run at it wakes no scheduled node and takes only the
// activated ones.
constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

// A monitor instance (id 1) on a real context, and its network. The
// recorder is the engine's logger at the level each test picks.
class NetworkTest : public ::testing::Test {
 protected:
  explicit NetworkTest(int level = LoggingService::INFO) : log(level) {}
  // runs is declared after nodes and would be destroyed first; the nodes are cleared while it, the
  // network and the log still exist.
  ~NetworkTest() override { nodes.clear(); }

  // Nodes made later get higher ordinals, which is what the order checks below rest on. The
  // fixture owns the node, unlike one the network is to delete.
  StreamTestNode* node(StreamTestNode::Behaviour behaviour, Owner* owner = nullptr) {
    nodes.push_back(std::make_unique<StreamTestNode>(*network, std::move(behaviour), owner));
    return nodes.back().get();
  }
  StreamTestNode* recording(const std::string& name, Owner* owner = nullptr) {
    return node(StreamTestNode::records(runs, name), owner);
  }
  // Resumes r until it completes (a bounded number of times).
  void finish(Result<void> r) {
    // The bound turns a continuation that never completes into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 100 && !r.isDone(); ++i) {
      Continuation<void>* c = r.continuation();
      r = c->resume(&context);
      // resume() may hand back the same continuation, which is still waiting and has to live. When
      // it returns another or a finished result, the old one is spent and deleted here.
      if (r.continuation() != c) delete c;
    }
    ASSERT_TRUE(r.isDone());
  }
  std::string lead() const { return monitor->getFullName() + " [1] "; }

  LogLineRecorder log;
  StreamNetworkHarness harness{"netM"};
  Context& context = harness.context;
  Monitor* monitor = harness.monitor;
  std::unique_ptr<MThread>& instance = harness.instance;
  Network*& network = harness.network;
  std::vector<std::unique_ptr<StreamTestNode>> nodes;
  std::vector<std::string> runs;
};

TEST_F(NetworkTest, QueuedNodesRunInOrdinalOrderWhateverTheActivationOrder) {
  StreamTestNode* a = recording("a");
  StreamTestNode* b = recording("b");
  StreamTestNode* c = recording("c");
  c->activateImpl(*network);
  a->activateImpl(*network);
  b->activateImpl(*network);
  EXPECT_FALSE(network->isIdle());
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), runs);
  EXPECT_TRUE(network->isIdle());
  EXPECT_FALSE(network->isRunning());
}

TEST_F(NetworkTest, ANodeMadeAndActivatedDuringAPassWaitsForTheNextPass) {
  StreamTestNode* late = nullptr;
  StreamTestNode* maker = node([&](StreamTestNode&, MThread&, Network& net) {
    runs.push_back("maker");
    late = recording("late");
    late->activateImpl(net);
    return Result<void>();
  });
  maker->activateImpl(*network);
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_EQ((std::vector<std::string>{"maker"}), runs);
  ASSERT_NE(nullptr, late);
  EXPECT_TRUE(late->inActivationQueue()) << "deferred, not lost";
  // Activating another node while the network is idle brings the deferred queue in. late was made
  // before trigger, so it has the lower ordinal and runs first.
  recording("trigger")->activateImpl(*network);
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_EQ((std::vector<std::string>{"maker", "late", "trigger"}), runs);
}

TEST_F(NetworkTest, NodesDueAtOneTimeWakeInOrdinalOrderAndNaNWakesNone) {
  StreamTestNode* first = recording("first");
  StreamTestNode* second = recording("second");
  StreamTestNode* later = recording("later");
  // second is scheduled ahead of first with the same 5.0, so only the ordinal can put first in
  // front.
  for (auto [n, time] : {std::pair{second, 5.0}, std::pair{first, 5.0}, std::pair{later, 9.0}}) {
    n->setWakeupTime(time);
    n->rescheduleWakeup(*network);
  }
  EXPECT_FALSE(network->isIdle()) << "a wake-up keeps the network alive";
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(network->run(*instance, 5.0).isDone());
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), runs);
  EXPECT_TRUE(later->inSchedulingQueue());
  // The time 10.0 is past later's 9.0: a wake-up is due at or before the time of the run, not just
  // on it.
  EXPECT_TRUE(network->run(*instance, 10.0).isDone());
  EXPECT_EQ((std::vector<std::string>{"first", "second", "later"}), runs);
  EXPECT_TRUE(network->isIdle());
}

TEST_F(NetworkTest, AnInfiniteWakeupLeavesTheSchedulingQueue) {
  StreamTestNode* n = recording("n");
  n->setWakeupTime(3.0);
  n->rescheduleWakeup(*network);
  n->setWakeupTime(std::numeric_limits<double>::infinity());
  n->rescheduleWakeup(*network);
  EXPECT_FALSE(n->inSchedulingQueue());
  EXPECT_TRUE(network->isIdle());
}

TEST_F(NetworkTest, ActivatingAQueuedNodeWhileIdleSwapsInTheNextPassQueue) {
  StreamTestNode* n = recording("n");
  n->activateNextTime(*network);
  EXPECT_EQ(nullptr, network->currentQueue().top());
  // n sits in the next pass's queue. As no pass is running, activating it makes that queue the
  // current one, and n still runs just once.
  n->activateImpl(*network);
  EXPECT_EQ(n, network->currentQueue().top());
  EXPECT_EQ(0u, network->activationCounter());
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_EQ((std::vector<std::string>{"n"}), runs);
}

TEST_F(NetworkTest, AWaitingNodeSuspendsThePassUntilItsContinuationCompletes) {
  // waiting has the lower ordinal although it is activated last, so it holds up after, which may
  // not run before the wait is over.
  StreamTestNode* waiting = node(StreamTestNode::waits(runs, "waited", 2));
  StreamTestNode* after = recording("after");
  after->activateImpl(*network);
  waiting->activateImpl(*network);
  Result<void> r = network->run(*instance, kNoTime);
  ASSERT_FALSE(r.isDone());
  EXPECT_TRUE(network->isRunning());
  EXPECT_TRUE(runs.empty());
  finish(r);
  EXPECT_EQ((std::vector<std::string>{"waited", "after"}), runs);
  EXPECT_FALSE(network->isRunning());
}

// Runs one pass of a network from its context's queue, where the context
// holds a profiler call stack.
class PassFromQueue : public NotPersistentExecutor {
 public:
  PassFromQueue(Network& network, MThread& instance) : network_(network), instance_(instance) {}
  ExecResult execute(Context*) override {
    EXPECT_TRUE(network_.run(instance_, kNoTime).isDone());
    // The executor frees itself once run, so nothing after this line may touch a member.
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "stream pass"; }

 private:
  Network& network_;
  MThread& instance_;
};

TEST_F(NetworkTest, WhileProfilingAPassIsACallOfTheMonitorsStreamsEntry) {
  std::vector<unsigned> seen;  // depth, then the innermost entry, per run
  StreamTestNode* probe = node([&](StreamTestNode&, MThread&, Network&) {
    CallStack* stack = context.getCallStack();
    seen.push_back(stack->depth());
    seen.push_back(stack->at(stack->depth() - 1));
    return Result<void>();
  });
  Profiler::setEnabled(true);
  // Two passes tell a pushed entry that is popped from one left behind: without the pop the second
  // pass would see depth 2, not 1.
  for (int pass = 0; pass < 2; ++pass) {
    probe->activateImpl(*network);
    context.enqueue(new PassFromQueue(*network, *instance));
    Context::flushAllQueues();
  }
  // Profiling is a static switch and is put back for the tests that follow.
  Profiler::setEnabled(false);
  const unsigned entry = monitor->getStreamsProfilerEntry();
  EXPECT_EQ(";Streams,", Profiler::getDescription(entry));
  EXPECT_EQ((std::vector<unsigned>{1, entry, 1, entry}), seen) << "one entry for the monitor, popped after each pass";
}

TEST_F(NetworkTest, AnEmptyPassOnlyEndsAndDeletesWhatWasQueuedForDeletion) {
  bool deleted = false;
  struct Doomed : StreamTestNode {
    Doomed(Network& network, bool& flag)
        : StreamTestNode(network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); }), flag(flag) {}
    ~Doomed() override { flag = true; }
    bool& flag;
  };
  // Not put into nodes: queueForDeletion() gives it to the network, and a second owner would
  // delete it twice.
  auto* doomed = new Doomed(*network, deleted);
  doomed->setWakeupTime(4.0);
  doomed->rescheduleWakeup(*network);
  // Takes the node off the scheduling queue at once, but the deletion itself waits for a pass to
  // end.
  doomed->queueForDeletion(*network);
  EXPECT_FALSE(doomed->inSchedulingQueue());
  doomed->activateImpl(*network);
  EXPECT_FALSE(doomed->inActivationQueue()) << "a doomed node is not activated";
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_TRUE(deleted);
}

TEST_F(NetworkTest, QueueEntriesAndRunningNodesHoldUsesOfTheirQuery) {
  Owner::Ref query(new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"q.mon", 3}}));
  auto& q = static_cast<Query&>(query->query());
  uint64_t whileRunning = 0;
  StreamTestNode* n = node(
      [&](StreamTestNode&, MThread&, Network&) {
        whileRunning = q.liveInputs();
        return Result<void>();
      },
      query.get());
  n->setWakeupTime(1.0);
  n->rescheduleWakeup(*network);
  EXPECT_EQ(1u, q.liveInputs());
  n->activateImpl(*network);
  // One use for the wake-up and one for the activation. The run at 1.0 uses up both entries, so
  // the count goes 2, then 1 while running, then 0.
  EXPECT_EQ(2u, q.liveInputs());
  EXPECT_TRUE(network->run(*instance, 1.0).isDone());
  EXPECT_EQ(1u, whileRunning) << "only the running node's use";
  EXPECT_EQ(0u, q.liveInputs());
}

// --- failures inside nodes ---

struct FailureCase {
  const char* name;
  StreamTestNode::Failure failure;
  const char* text;
  const char* type;
  // Whether the pass writes an ERROR line; false for the interpreter's own exception, which passes
  // through unlogged.
  bool logged;
};

class NetworkFailureTest : public NetworkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NetworkFailureTest, IsLoggedOnceWithAStackDumpUnlessItIsRozControlFlow) {
  const FailureCase& c = GetParam();
  // Records the monitor's own log, where the ERROR lines of a failing pass go.
  testsupport::OwnerLog monitorLog(monitor, LoggingService::INFO);
  StreamTestNode* failing = node(StreamTestNode::throws(c.failure, c.text, c.type));
  StreamTestNode* after = recording("after");
  failing->activateImpl(*network);
  after->activateImpl(*network);
  bool asRoz = false;
  try {
    network->run(*instance, kNoTime);
    ADD_FAILURE() << "the failure leaves the pass";
  } catch (const InterpreterRuntimeException& e) {
    asRoz = true;
    EXPECT_STREQ(c.text, e.what());
    EXPECT_STREQ(c.type, e.getType());
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(c.text, e.what());
  } catch (int) {
  }
  // A method runtime error is turned into an InterpreterRuntimeException on its way out of the
  // pass, so two kinds arrive as that type.
  EXPECT_EQ(c.failure == StreamTestNode::Failure::kMethodRuntimeError ||
                c.failure == StreamTestNode::Failure::kInterpreterRuntimeException,
            asRoz);
  EXPECT_FALSE(network->isRunning());
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(after->inActivationQueue()) << "the rest of the queue stays";
  std::vector<std::string> errors = monitorLog.recorder.linesAt(LoggingService::ERROR);
  if (!c.logged) {
    EXPECT_TRUE(errors.empty());
    return;
  }
  // A thrown value that is no std::exception has no text to show, so its line carries a fixed
  // message.
  const std::string prefix = c.failure == StreamTestNode::Failure::kNonStandard
                                 ? "Unknown error within the streaming network"
                                 : std::string("Error occurred within the streaming network: ") + c.text;
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(lead() + prefix + "\nStack dump:\n\t" + monitor->getFullName() + " :0", errors[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NetworkFailureTest,
    ::testing::Values(
        FailureCase{"StdException", StreamTestNode::Failure::kStdException, "boom", "", true},
        FailureCase{"MethodRuntimeError", StreamTestNode::Failure::kMethodRuntimeError, "bad", "ArithmeticException",
                    true},
        FailureCase{"InterpreterRuntimeException", StreamTestNode::Failure::kInterpreterRuntimeException, "roz",
                    "IndexOutOfBoundsException", false},
        FailureCase{"NonStandard", StreamTestNode::Failure::kNonStandard, "", "", true},
        // A format in the text is logged as it stands.
        FailureCase{"TextWithFormat", StreamTestNode::Failure::kStdException, "100%s %n done", "", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(NetworkTest, AFailureWhileResumingAWaitingNodeIsHandledAsInRun) {
  testsupport::OwnerLog monitorLog(monitor, LoggingService::INFO);
  struct Failing : Continuation<void> {
    Result resume(Context*) override { throw std::runtime_error("late boom"); }
  };
  node([](StreamTestNode&, MThread&, Network&) { return Result<void>(new Failing); })->activateImpl(*network);
  Result<void> r = network->run(*instance, kNoTime);
  ASSERT_FALSE(r.isDone());
  // A throwing resume() returns nothing to tell who frees the continuation; the test owns it from
  // here and releases it after the throw.
  std::unique_ptr<Continuation<void>> pending(r.continuation());
  EXPECT_THROW(pending->resume(&context), std::runtime_error);
  pending.reset();
  EXPECT_FALSE(network->isRunning());
  ASSERT_EQ(1u, monitorLog.recorder.linesAt(LoggingService::ERROR).size());
}

// --- logs at DEBUG ---

class NetworkDebugTest : public NetworkTest {
 protected:
  NetworkDebugTest() : NetworkTest(LoggingService::DEBUG) {}
};

TEST_F(NetworkDebugTest, EachRunNodeIsLoggedOnTheStreamsCategory) {
  StreamTestNode* n = recording("n");
  n->activateImpl(*network);
  EXPECT_TRUE(network->run(*instance, kNoTime).isDone());
  EXPECT_TRUE(log.has(testsupport::format("<veloq.streams> Activating node %p", static_cast<void*>(n))));
}

TEST_F(NetworkDebugTest, AnOwnerlessApplicationLogEntryNamesContextAndInstance) {
  EXPECT_TRUE(Network::applicationLogMessage(nullptr, *instance, nullptr, "%s %d", "value", 7));
  // Without an owner the place of the query location stays empty: lead() ends in a space and the
  // text is set off by another, so two spaces come before value.
  const std::string expected = std::string(testsupport::kApplicationEventsLead) + "context (" +
                               std::to_string(context.getContextId()) + " - netContext) - " + lead() + " value 7";
  EXPECT_TRUE(log.has(expected)) << ::testing::PrintToString(log.lines());
}

TEST_F(NetworkDebugTest, AnEntryLongerThanTheFirstBufferIsExpandedFromItsArgumentsEachTime) {
  const std::string part(700, 'x');
  // The text is 700 + 1 + 700 + 2 = 1403 characters. Formatting again into a larger buffer needs
  // the arguments afresh, since a va_list that was read cannot be used again; the search below for
  // the whole text would fail on a cut or garbled entry.
  EXPECT_TRUE(Network::applicationLogMessage(nullptr, *instance, nullptr, "%s|%s|%d", part.c_str(), part.c_str(), 5));
  bool found = false;
  for (const std::string& line : log.lines()) {
    found = found || line.find(part + "|" + part + "|5") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST_F(NetworkDebugTest, AnOwnedEntryLeadsWithTheQueryLocation) {
  // The file part is cut at the last separator of either kind, so /a/b\c.mon gives c.mon:7.
  Owner::Ref query(new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"/a/b\\c.mon", 7}}));
  StreamTestNode* n = recording("n", query.get());
  n->setWakeupTime(2.0);
  n->rescheduleWakeup(*network);
  EXPECT_TRUE(network->run(*instance, 2.0).isDone());
  const std::string expected = std::string(testsupport::kApplicationEventsLead) + "context (" +
                               std::to_string(context.getContextId()) + " - netContext) - " + lead() +
                               "c.mon:7 Running query at time 2.000000";
  EXPECT_TRUE(log.has(expected)) << ::testing::PrintToString(log.lines());
}

TEST_F(NetworkTest, NothingIsFormattedWhenTheApplicationLogIsOff) {
  EXPECT_FALSE(Network::applicationLogMessage(nullptr, *instance, nullptr, "%s", "never"));
  for (const std::string& line : log.lines()) EXPECT_EQ(std::string::npos, line.find("never")) << line;
}

TEST_F(NetworkTest, TheLogPrefixShowsTheBaseNameOfTheFile) {
  const struct {
    const char* file;
    const char* ending;
  } cases[] = {{"/a/b\\c.mon", "] c.mon:7"}, {"a\\b/c.mon", "] c.mon:7"}, {"c.mon", "] c.mon:7"}, {"", "] :7"}};
  for (const auto& c : cases) {
    const std::string prefix = Network::getApplicationLogPrefix(*instance, c.file, 7);
    // ending starts with the ] and space that lead() already ends in, so substr(2) drops them. An
    // empty file name leaves just :7.
    EXPECT_EQ(lead() + std::string(c.ending).substr(2), prefix) << c.file;
  }
}

// A listener of no block over one input.
StreamListenerDefinition oneInputListener() {
  StreamListenerDefinition definition;
  definition.coassignments.add(StreamListenerDefinition::CoassignmentTo{});
  return definition;
}

TEST_F(NetworkTest, AListenerElementIsANodeOfItsKind) {
  const StreamListenerDefinition definition = oneInputListener();
  uint64_t ordinal = 4;
  MScriptElement::PerItem element(ordinal, &definition, nullptr, nullptr);
  EXPECT_EQ(static_cast<unsigned>(Node::kListenerPerItem), element.getTypeDiscriminant());
  EXPECT_EQ(4u, element.ordinal());
  // Pins the number of this kind: adding one ahead of it in the enum fails here.
  EXPECT_EQ(17u, static_cast<unsigned>(Node::kStreamEventExpression));
}

// --- diagnostics ---

TEST_F(NetworkTest, TheListenerCountReachesQueuedListenersOnceAndLeavesTheMarksAtRest) {
  const StreamListenerDefinition definition = oneInputListener();
  // The elements draw their ordinals from the network's counter, as they share its queues with
  // plain.
  MScriptElement::PerItem waiting(*network->ordinalCounter(), &definition, nullptr, nullptr);
  MScriptElement::PerItem queued(*network->ordinalCounter(), &definition, nullptr, nullptr);
  recording("plain")->activateImpl(*network);
  waiting.setWakeupTime(4.0);
  waiting.rescheduleWakeup(*network);
  queued.activateImpl(*network);
  // Three nodes are queued: plain is no listener and is left out, waiting is found by its wake-up
  // and queued by its activation.
  EXPECT_EQ(2u, network->getStreamEventListenerCount());
  // A mark left set would make the next walk pass the listener over, so both must be 0 again.
  EXPECT_EQ(0u, waiting.markWord());
  EXPECT_EQ(0u, queued.markWord());
  EXPECT_EQ(2u, network->getStreamEventListenerCount()) << "a second walk counts the same";
}

TEST_F(NetworkTest, TheDumpListsQueriesInTheOrderOfTheirFirstNodes) {
  Owner::Ref later(new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"/x/later.mon", 3}}));
  Owner::Ref earlier(new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{.location = {"earlier.mon", 12}}));
  // The query named earlier is made second, but its node is made first, and the node's ordinal
  // decides the order of the dump.
  StreamTestNode* earlierNode = recording("e", earlier.get());
  StreamTestNode* laterNode = recording("l", later.get());
  // The query's second node: it adds no line of its own, but its wake-up puts the timer note on
  // the query's line.
  StreamTestNode* laterWaiting = recording("w", later.get());
  earlierNode->activateImpl(*network);
  laterNode->activateImpl(*network);
  laterWaiting->setWakeupTime(8.0);
  laterWaiting->rescheduleWakeup(*network);
  StringBuffer out;
  network->toStringAll(out);
  // Closes the buffer with a zero byte so that data can be compared as a C string.
  out.terminate();
  EXPECT_STREQ("\t\t\tStreams:\n\t\t\t\tQuery at earlier.mon line 12\n"
               "\t\t\t\tQuery at /x/later.mon line 3 (waiting on timer)\n\n",
               out.data);
  EXPECT_EQ(0u, laterWaiting->markWord());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
