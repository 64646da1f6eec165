#include "execution/MThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/AutoProfiling.h"
#include "execution/Context.h"
#include "execution/MThreadYield.h"
#include "types/Monitor.h"
#include "execution/Profiler.h"
#include "platform/Pile.h"
#include "streams/network/Flow.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/GraphNode.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ResumeToEnd.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/StreamTestNode.h"
#include "types/MarkObjectValue.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionRunner;
using testsupport::resumeToEnd;
using testsupport::GraphNode;

// Monitors of the fixture get distinct names.
unsigned monitorsMade = 0;

class MThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { type = testsupport::makeNodeType("MThreadTest_Node"); }
  void TearDown() override { testsupport::destroyNodeType(type); }
  ZavuvivivuType* type = nullptr;
};

TEST_F(MThreadTest, ConstructionArgumentsOfAnOwner) {
  MThread plain(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&plain);
  EXPECT_EQ(&plain, args.owner);
  EXPECT_EQ(plain.getPile(), args.pile);
  EXPECT_TRUE(args.countOnOwner);
  EXPECT_FALSE(args.persistent || args.forEnqueue || args.forSpawn || args.withOrigin || args.fromParser);

  MThread persistent(nullptr, nullptr, true);
  EXPECT_TRUE(MThread::getCorrObjConsArgs(&persistent).persistent);

  CorrObjBaseConstructorArgs none = MThread::getCorrObjConsArgs(nullptr);
  EXPECT_EQ(nullptr, none.owner);
  EXPECT_EQ(nullptr, none.pile);
  EXPECT_TRUE(none.countOnOwner);
}

TEST_F(MThreadTest, PersistentOwnerKeepsObjectsOnItsListAndPreDeletesTheDead) {
  MThread instance(nullptr, nullptr, true);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  GraphNode* n = GraphNode::make(type, args, 1);
  EXPECT_EQ(ZavuvivivuObjectBaseGC::kListState, n->state()) << "objects of a persistent owner are not in piles";
  long before = GraphNode::destroyed.load();
  instance.reallygc();
  EXPECT_EQ(before + 1, GraphNode::destroyed.load());
  EXPECT_EQ(nullptr, instance.objectListHead());
}

TEST_F(MThreadTest, DestructionFreesWhatTheInstanceHolds) {
  long before = GraphNode::destroyed.load();
  {
    MThread instance(nullptr, nullptr, false);
    CorrObjBaseConstructorArgs listArgs(&instance, nullptr, true);
    GraphNode* a = GraphNode::make(type, listArgs, 1);
    a->add(GraphNode::make(type, listArgs, 2));
    instance.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(a));
  }
  EXPECT_EQ(before + 2, GraphNode::destroyed.load());
}

TEST_F(MThreadTest, ReachesViaAnyAsksTheObjectVariablesOnly) {
  MThread instance(nullptr, nullptr, false);
  instance.addVariable(type, nullptr, ZavuvivivuValue::fromInt(12345));  // a primitive slot
  instance.addVariable(type, markObjectValue, ZavuvivivuValue());
  GraphNode* n = GraphNode::make(type, MThread::getCorrObjConsArgs(&instance), 1);
  instance.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(n));
  EXPECT_FALSE(instance.reachesViaAny(type));
}

TEST_F(MThreadTest, PersistentInstanceMarksItselfDirtyOnChange) {
  MThread persistent(nullptr, nullptr, true);
  persistent.containerNowDirty();
  EXPECT_TRUE(persistent.isDirty());
  MThread plain(nullptr, nullptr, false);
  plain.containerNowDirty();
  EXPECT_FALSE(plain.isDirty());
}

TEST(MThreadYieldTest, IsRunnableAndCompletesAtOnce) {
  MThreadYield yield;
  EXPECT_EQ(BaseContinuation::RUNNABLE, yield.getState());
  EXPECT_TRUE(yield.resume(nullptr).isDone());
  StringBuffer text;
  yield.toString(text);
  EXPECT_EQ("yield", std::string(text.data, text.size));
}

// A monitor "mthr.M<n>" with globals "count" (integer) and "node" (a graph
// node), its globals event type, and events of that type.
class MonitorInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nodeType = testsupport::makeNodeType("MThreadTest_GlobalsNode");
    NameStore::Locker locked;
    monitor = new Monitor(("mthr.M" + std::to_string(++monitorsMade)).c_str());
    monitor->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    monitor->addMember(new ZavuvivivuMember("node", nodeType));
    globalsType = new ZavuvivivuEventType(monitor);
    action = new ZavuvivivuAction(monitor, "act", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                  vqtl::Vector<std::string>(), false, false);
  }
  void TearDown() override {
    {
      NameStore::Locker locked;
      extraActions.clear();
      delete action;
      delete monitor;
    }
    testsupport::destroyNodeType(nodeType);
  }

  // A globals event without owner: count, and a node with payload.
  ZavuvivivuEvent* globals(int64_t count, int64_t payload) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(globalsType, ZavuvivivuObjectBase::nullArgs);
    e->slot(0) = ZavuvivivuValue::fromInt(count);
    e->slot(1) = ZavuvivivuValue::fromObject(GraphNode::make(nodeType, ZavuvivivuObjectBase::nullArgs, payload));
    return e;
  }
  static GraphNode* nodeOf(ZavuvivivuEvent* e) { return static_cast<GraphNode*>(e->slot(1).o); }

  // An action of the monitor with parameters of the given types; with
  // `added` the monitor lists it (and deletes it).
  ZavuvivivuAction* actionWith(const char* name, const std::vector<ZavuvivivuType*>& types, bool added = false) {
    vqtl::Vector<ZavuvivivuType*> paramTypes;
    vqtl::Vector<std::string> paramNames;
    for (ZavuvivivuType* t : types) {
      paramTypes.add(t);
      paramNames.add("p" + std::to_string(paramNames.count()));
    }
    NameStore::Locker locked;
    auto* a = new ZavuvivivuAction(monitor, name, nullptr, paramTypes, paramNames, false, false);
    if (added) {
      monitor->addAction(a);
    } else {
      extraActions.emplace_back(a);
    }
    return a;
  }

  ZavuvivivuType* nodeType = nullptr;
  Monitor* monitor = nullptr;
  ZavuvivivuEventType* globalsType = nullptr;
  ZavuvivivuAction* action = nullptr;
  std::vector<std::unique_ptr<ZavuvivivuAction>> extraActions;
};

TEST_F(MonitorInstanceTest, FirstInstanceCopiesTheGlobalsAndDeletesTheEventPassedIn) {
  const uint64_t id = Monitor::nextId.load();
  const uint32_t instances = MThread::activeMThreads();
  const long destroyed = GraphNode::destroyed.load();
  {
    MThread first(globals(7, 70), monitor, nullptr);
    EXPECT_EQ(id, first.getId());
    EXPECT_EQ(id + 1, Monitor::nextId.load());
    EXPECT_EQ(destroyed + 1, GraphNode::destroyed.load()) << "the node of the event passed in is gone";
    ZavuvivivuEvent* top = first.getTopLevelObject();
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(7, top->slot(0).i);
    EXPECT_EQ(70, nodeOf(top)->payload);
    EXPECT_EQ(0u, nodeOf(top)->getIndex());
    EXPECT_EQ(MThread::kFirstPileSize, first.getPreviousSize());
    EXPECT_EQ(MThread::kInitialPreviousPileSize, first.getPreviousPileSize());
    EXPECT_EQ(MThread::kFirstSpawnPileSize, first.getSpawnPileSize());
    EXPECT_TRUE(first.isNotInContext());
    EXPECT_FALSE(first.mayNeedGC() || first.isShuttingDown() || first.isExecuting());
    EXPECT_EQ(instances + 1, MThread::activeMThreads());
    EXPECT_EQ(1u, monitor->getInstanceCount());
    EXPECT_EQ(1u, monitor->getLiveInstanceCount());
    // The globals are a root: a collection keeps them (moved or not).
    first.reallygc();
    EXPECT_EQ(70, nodeOf(first.getTopLevelObject())->payload);
  }
  EXPECT_EQ(instances, MThread::activeMThreads());
  EXPECT_EQ(0u, monitor->getInstanceCount());
  EXPECT_EQ(0u, monitor->getLiveInstanceCount());
}

TEST_F(MonitorInstanceTest, RecoveredInstanceHasItsIdAndNoGlobals) {
  const uint64_t next = Monitor::nextId.load();
  MThread recovered(monitor, nullptr, uint64_t{4242});
  EXPECT_EQ(4242u, recovered.getId());
  EXPECT_EQ(next, Monitor::nextId.load()) << "a recovered instance takes no new id";
  EXPECT_EQ(nullptr, recovered.getTopLevelObject());
  EXPECT_EQ(0u, recovered.getPile()->bytesInUse());
  EXPECT_EQ(0u, recovered.getPreviousSize());
  EXPECT_EQ(MThread::kInitialPreviousPileSize, recovered.getPreviousPileSize());
  EXPECT_EQ(0u, recovered.getSpawnPileSize());
  EXPECT_EQ(1u, monitor->getInstanceCount());
  recovered.setTopLevelObject(ZavuvivivuEvent::factory(globalsType, MThread::getCorrObjConsArgs(&recovered)));
  EXPECT_NE(nullptr, recovered.getTopLevelObject());
}

TEST_F(MonitorInstanceTest, SpawnCopiesGlobalsAndArgumentsThroughOneMap) {
  MThread parent(globals(3, 30), monitor, nullptr);
  ZavuvivivuEvent* parentTop = parent.getTopLevelObject();
  GraphNode* shared = nodeOf(parentTop);
  ZavuvivivuAction* spawned = actionWith("spawned", {ZavuvivivuType::integerType, nodeType, nodeType});
  ZavuvivivuValue passed[3] = {ZavuvivivuValue::fromInt(-5), ZavuvivivuValue::fromObject(shared), ZavuvivivuValue()};
  ZavuvivivuValue* args = passed;

  const uint64_t id = Monitor::nextId.load();
  MThread child(&parent, nullptr, args, spawned, false);
  std::unique_ptr<ZavuvivivuValue[]> childArgs(args);
  ASSERT_NE(passed, args) << "the child's arguments are a new array";

  EXPECT_EQ(id, child.getId());
  EXPECT_EQ(monitor, child.getMonitor());
  ZavuvivivuEvent* childTop = child.getTopLevelObject();
  ASSERT_NE(nullptr, childTop);
  EXPECT_NE(parentTop, childTop);
  EXPECT_EQ(3, childTop->slot(0).i);
  EXPECT_EQ(-5, args[0].i) << "a primitive argument is passed unchanged";
  EXPECT_EQ(nullptr, args[2].o) << "a null reference stays null";
  EXPECT_NE(shared, args[1].o) << "an object argument is copied";
  EXPECT_EQ(childTop->slot(1).o, args[1].o) << "a value reached from globals and argument is copied once";
  EXPECT_EQ(30, static_cast<GraphNode*>(args[1].o)->payload);
  // The parent's objects keep no copy indexes.
  EXPECT_EQ(0u, parentTop->getIndex());
  EXPECT_EQ(0u, shared->getIndex());
  EXPECT_FALSE(child.mayNeedGC());
  EXPECT_EQ(2u, monitor->getInstanceCount());
}

TEST_F(MonitorInstanceTest, SpawnSharesTheMonitorsConstants) {
  GraphNode* constant = GraphNode::make(nodeType, ZavuvivivuObjectBase::nullArgs, 99);
  {
    NameStore::Locker locked;
    monitor->addConstant(ZavuvivivuValue::fromObject(constant), nodeType, "K");
  }
  MThread parent(globals(1, 1), monitor, nullptr);
  ZavuvivivuEvent* parentTop = parent.getTopLevelObject();
  nodeOf(parentTop)->add(constant);  // the globals reach the constant
  ZavuvivivuAction* spawned = actionWith("withConstant", {nodeType});
  ZavuvivivuValue passed[1] = {ZavuvivivuValue::fromObject(constant)};
  ZavuvivivuValue* args = passed;
  MThread child(&parent, nullptr, args, spawned, false);
  std::unique_ptr<ZavuvivivuValue[]> childArgs(args);
  EXPECT_EQ(constant, args[0].o);
  EXPECT_EQ(constant, nodeOf(child.getTopLevelObject())->child(0));
  EXPECT_NE(nodeOf(parentTop), nodeOf(child.getTopLevelObject())) << "the rest is copied";
  EXPECT_EQ(0u, constant->getIndex()) << "the constant's mark is cleared";
}

TEST_F(MonitorInstanceTest, SpawnAdaptsTheSpawnPileSizes) {
  MThread parent(globals(1, 1), monitor, nullptr);
  ZavuvivivuValue* args = nullptr;
  MThread child(&parent, nullptr, args, action, false);
  std::unique_ptr<ZavuvivivuValue[]> childArgs(args);
  // The child was collected at once, so its use is measured after that.
  const unsigned long used = child.getPile()->bytesInUse();
  ASSERT_LT(used, MThread::kFirstSpawnPileSize / 2) << "the globals of this monitor are small";
  EXPECT_LT(parent.getSpawnPileSize(), MThread::kFirstSpawnPileSize) << "a small child shrinks its parent's";
  EXPECT_GE(parent.getSpawnPileSize(), used) << "the next child still fits";
  EXPECT_EQ(used + used / 2, child.getSpawnPileSize());
  EXPECT_EQ(used, child.getPreviousSize()) << "measured by its collection: the pile in use, no listeners";
  EXPECT_EQ(used, child.getPreviousPileSize());
}

TEST_F(MonitorInstanceTest, FailedSpawnLeavesTheParentUnmarkedAndCountsNothing) {
  MThread parent(globals(1, 10), monitor, nullptr);
  nodeOf(parent.getTopLevelObject())->failOnCopy = true;
  const uint32_t instances = MThread::activeMThreads();
  const uint64_t count = monitor->getInstanceCount();
  ZavuvivivuValue* args = nullptr;
  EXPECT_ANY_THROW(MThread(&parent, nullptr, args, action, false));
  EXPECT_EQ(nullptr, args);
  EXPECT_EQ(instances, MThread::activeMThreads());
  EXPECT_EQ(count, monitor->getInstanceCount());
  EXPECT_EQ(0u, parent.getTopLevelObject()->getIndex());
  EXPECT_EQ(0u, nodeOf(parent.getTopLevelObject())->getIndex());
}

TEST_F(MonitorInstanceTest, PersistentInstanceIsDirtyOnlyOnceInItsContext) {
  testsupport::TemporaryPersistence store;
  monitor->setPersistent(true);
  MThread recovered(monitor, nullptr, uint64_t{9});
  ASSERT_TRUE(recovered.isPersistent());
  recovered.containerNowDirty();
  EXPECT_FALSE(recovered.isDirty()) << "not in a context yet";
  recovered.addedToContext();
  EXPECT_FALSE(recovered.isNotInContext());
  recovered.containerNowDirty();
  EXPECT_TRUE(recovered.isDirty());
  monitor->setPersistent(false);
  MThread plain(monitor, nullptr, uint64_t{10});
  EXPECT_FALSE(plain.isPersistent()) << "a monitor not declared persistent";
}

TEST_F(MonitorInstanceTest, PersistentMonitorWithoutStoreGivesPlainInstances) {
  monitor->setPersistent(true);
  MThread instance(monitor, nullptr, uint64_t{11});
  EXPECT_FALSE(instance.isPersistent());
}

TEST_F(MonitorInstanceTest, ChannelSubscriptionsAreSharedAndCounted) {
  Context context("mthreadChannels");
  {
    MThread instance(monitor, &context, uint64_t{20});
    instance.addChannelSubscription("prices", false);
    instance.addChannelSubscription("prices", false);
    instance.addChannelSubscription("orders", false);
    EXPECT_EQ(2u, instance.channelSubscriptionCount("prices"));
    EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("prices", &context)) << "one subscription for two";
    EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("orders", &context));
    instance.removeChannelSubscription("prices");
    EXPECT_EQ(1u, instance.channelSubscriptionCount("prices"));
    EXPECT_EQ(1u, ChannelConfiguration::subscriberCount("prices", &context));
    instance.removeChannelSubscription("prices");
    EXPECT_EQ(0u, instance.channelSubscriptionCount("prices"));
    EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("prices", &context));
    EXPECT_EQ(nullptr, instance.getChannelsToPersist()) << "not persistent: nothing queued";
  }
  EXPECT_EQ(0u, ChannelConfiguration::subscriberCount("orders", &context)) << "released with the instance";
}

TEST_F(MonitorInstanceTest, PersistentSubscriptionsAreQueuedUnlessRecovering) {
  testsupport::TemporaryPersistence store;
  monitor->setPersistent(true);
  MThread instance(monitor, nullptr, uint64_t{21});
  instance.addChannelSubscription("recovered", true);
  EXPECT_EQ(nullptr, instance.getChannelsToPersist());
  instance.addedToContext();
  instance.addChannelSubscription("fresh", false);
  ASSERT_NE(nullptr, instance.getChannelsToPersist());
  EXPECT_EQ(std::set<std::string>{"fresh"}, *instance.getChannelsToPersist());
  EXPECT_TRUE(instance.isDirty());
  monitor->setPersistent(false);
}

TEST(MonitorRecordTest, CountersFlagsAndTexts) {
  std::unique_ptr<Monitor> monitor;
  {
    NameStore::Locker locked;
    monitor.reset(new Monitor("mthr.Record"));
  }
  EXPECT_EQ(-1, monitor->getOndieIndex());
  EXPECT_EQ(-1, monitor->getOnunloadIndex());
  monitor->setLifecycleActions(2, 5);
  EXPECT_EQ(2, monitor->getOndieIndex());
  EXPECT_EQ(5, monitor->getOnunloadIndex());
  EXPECT_EQ("veloq.verboseGC.mthr.Record", monitor->getVerboseGCCategory());
  EXPECT_FALSE(monitor->verboseGCLog(4, "off: %d", 1)) << "written only after verbosegc on";
  EXPECT_FALSE(monitor->isStopped());
  monitor->stop();
  EXPECT_TRUE(monitor->isStopped());

  const unsigned gc = monitor->getProfilerEntry(Monitor::PROFILE_GC);
  EXPECT_NE(0u, gc);
  EXPECT_EQ(gc, monitor->getProfilerEntry(Monitor::PROFILE_GC)) << "made once";
  EXPECT_NE(gc, monitor->getProfilerEntry(Monitor::PROFILE_MONITOR));
  EXPECT_STREQ(";GC-unmark", Monitor::PROFILER_KINDS[Monitor::PROFILE_GC_UNMARK]);
  EXPECT_STREQ(";GC-done", Monitor::PROFILER_KINDS[Monitor::PROFILE_GC_DONE]);
  NameStore::Locker locked;
  monitor.reset();
}

// A continuation of an action that waits `waits` resumes, then gives value.
class WaitingAction : public Continuation<ZavuvivivuValue> {
 public:
  WaitingAction(int waits, int64_t value) : waits_(waits), value_(value) {}
  Result resume(Context*) override {
    if (waits_-- > 0) return this;
    return ZavuvivivuValue::fromInt(value_);
  }

 private:
  int waits_;
  int64_t value_;
};


TEST_F(MonitorInstanceTest, RunWithoutListenersShutsTheInstanceDown) {
  ActionRunner runner;
  runner.define(action, [](MThread& instance, ZavuvivivuValue*) {
    EXPECT_TRUE(instance.isExecuting());
    EXPECT_TRUE(instance.mayNeedGC());
    return MThread::RunResult(ZavuvivivuValue::fromInt(1));
  });
  MThread instance(globals(0, 0), monitor, nullptr);
  Result<bool> r = instance.run(action, nullptr, false);
  ASSERT_TRUE(r.isDone());
  EXPECT_FALSE(r.value()) << "nothing can wake it";
  EXPECT_TRUE(instance.isShuttingDown());
  EXPECT_FALSE(instance.isExecuting());
  EXPECT_EQ(1u, instance.getNumGCConsiderations());
  EXPECT_EQ(0u, instance.getNumGCs());
  // A second shutdown does nothing.
  EXPECT_FALSE(instance.cleanShutdown(nullptr, false).value());
}

TEST_F(MonitorInstanceTest, ForcedRunCollects) {
  ActionRunner runner;
  runner.define(action, [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(ZavuvivivuValue()); });
  MThread instance(globals(0, 0), monitor, nullptr);
  instance.run(action, nullptr, true);
  EXPECT_EQ(1u, instance.getNumGCs());
}

TEST_F(MonitorInstanceTest, SuspendedRunKeepsTheInstanceUntilItsContinuationEnds) {
  ActionRunner runner;
  runner.define(action, [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(new WaitingAction(2, 5)); });
  MThread instance(globals(0, 0), monitor, nullptr);
  Result<bool> r = instance.run(action, nullptr, true);
  ASSERT_FALSE(r.isDone());
  EXPECT_FALSE(instance.isShuttingDown());
  EXPECT_TRUE(instance.isExecuting()) << "the action's state lives in the continuation";
  EXPECT_EQ(0u, instance.getNumGCConsiderations());
  r = resumeToEnd(r);
  EXPECT_FALSE(r.value());
  EXPECT_TRUE(instance.isShuttingDown());
  EXPECT_FALSE(instance.isExecuting());
  EXPECT_EQ(1u, instance.getNumGCs()) << "the force flag reaches the collection after the continuation";
}

TEST_F(MonitorInstanceTest, ExceptionsAndStoppedMonitorsEndTheInstanceNotTheCaller) {
  struct Case {
    const char* what;
    std::function<MThread::RunResult(MThread&, ZavuvivivuValue*)> body;
    bool stop;
  };
  const Case cases[] = {
      {"ROZ exception", [](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
         throw ZavuvivivuException("boom", "IllegalArgumentException");
       }, false},
      {"standard exception", [](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
         throw std::runtime_error("bad");
       }, false},
      {"anything else", [](MThread&, ZavuvivivuValue*) -> MThread::RunResult { throw 42; }, false},
      {"stopped monitor", [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(ZavuvivivuValue()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActionRunner runner;
    runner.define(action, c.body);
    MThread instance(globals(0, 0), monitor, nullptr);
    if (c.stop) monitor->stop();
    Result<bool> r = instance.run(action, nullptr, false);
    ASSERT_TRUE(r.isDone());
    EXPECT_FALSE(r.value());
    EXPECT_TRUE(instance.isShuttingDown());
    EXPECT_FALSE(instance.isExecuting());
    EXPECT_EQ(c.stop ? 0u : 1u, runner.runs(action));
  }
}

TEST_F(MonitorInstanceTest, ExceptionInASuspendedRunEndsTheInstance) {
  class Failing : public Continuation<ZavuvivivuValue> {
   public:
    Result resume(Context*) override { throw std::runtime_error("later"); }
  };
  ActionRunner runner;
  runner.define(action, [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(new Failing); });
  MThread instance(globals(0, 0), monitor, nullptr);
  Result<bool> r = instance.run(action, nullptr, false);
  ASSERT_FALSE(r.isDone());
  r = resumeToEnd(r);
  EXPECT_FALSE(r.value());
  EXPECT_TRUE(instance.isShuttingDown());
}

TEST_F(MonitorInstanceTest, RunWithoutRunnerIsRefusedNotCrashed) {
  MThread instance(globals(0, 0), monitor, nullptr);
  Result<bool> r = instance.run(action, nullptr, false);
  ASSERT_TRUE(r.isDone());
  EXPECT_FALSE(r.value());
  try {
    instance.evaluate(action, nullptr);
    FAIL() << "evaluated without a runner";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
}

TEST_F(MonitorInstanceTest, EvaluateGivesTheValueWithoutAftermath) {
  ActionRunner runner;
  ZavuvivivuAction* doubling = actionWith("doubling", {ZavuvivivuType::integerType});
  runner.define(doubling, [](MThread&, ZavuvivivuValue* args) {
    return MThread::RunResult(ZavuvivivuValue::fromInt(args[0].i * 2));
  });
  MThread instance(globals(0, 0), monitor, nullptr);
  ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(21)};
  Result<ZavuvivivuValue> r = instance.evaluate(doubling, args);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(42, r.value().i);
  EXPECT_FALSE(instance.isShuttingDown());
  EXPECT_EQ(0u, instance.getNumGCConsiderations());

  runner.define(doubling, [](MThread&, ZavuvivivuValue* args) {
    return MThread::RunResult(new WaitingAction(1, args[0].i + 1));
  });
  r = instance.evaluate(doubling, args);
  ASSERT_FALSE(r.isDone());
  EXPECT_EQ(22, resumeToEnd(r).value().i);
}

TEST_F(MonitorInstanceTest, EvaluateOnAStoppingMonitorThrowsMonitorStopped) {
  ActionRunner runner;
  MThread instance(globals(0, 0), monitor, nullptr);
  // Stopped while the action ran: the result is not given.
  runner.define(action, [this](MThread&, ZavuvivivuValue*) {
    monitor->stop();
    return MThread::RunResult(ZavuvivivuValue::fromInt(1));
  });
  try {
    instance.evaluate(action, nullptr);
    FAIL() << "no MonitorStopped";
  } catch (const MonitorStopped& e) {
    EXPECT_STREQ("Monitor stopped", e.what());
  }
  // Already stopped: the action does not run.
  EXPECT_THROW(instance.evaluate(action, nullptr), MonitorStopped);
  EXPECT_EQ(1u, runner.runs(action));
}

TEST_F(MonitorInstanceTest, InstanceHeldByAContextIsDestroyedWhenItEnds) {
  ActionRunner runner;
  runner.define(action, [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(ZavuvivivuValue()); });
  const uint32_t instances = MThread::activeMThreads();
  auto* instance = new MThread(globals(0, 0), monitor, nullptr);
  instance->addedToContext();
  EXPECT_FALSE(instance->run(action, nullptr, false).value());
  EXPECT_EQ(instances, MThread::activeMThreads()) << "destroyed";
  EXPECT_EQ(0u, monitor->getInstanceCount());
}

TEST_F(MonitorInstanceTest, RecoveryCallbacksRunOnlyWhenDefinedWithoutParametersOrResult) {
  ActionRunner runner;
  MThread instance(globals(0, 0), monitor, nullptr);
  // Nothing defines the name: done, and the instance lives on.
  EXPECT_TRUE(instance.handleRecoverable("onBeginRecovery").isDone());
  EXPECT_FALSE(instance.isShuttingDown());

  ZavuvivivuAction* taking = actionWith("onConcludeRecovery", {ZavuvivivuType::integerType}, true);
  runner.define(taking, [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(ZavuvivivuValue()); });
  EXPECT_TRUE(instance.handleRecoverable("onConcludeRecovery").isDone());
  EXPECT_EQ(0u, runner.runs(taking)) << "a callback taking parameters is not run";
  EXPECT_TRUE(instance.isShuttingDown()) << "collection and the end check follow";
}

TEST_F(MonitorInstanceTest, MonitorRecoveryCallbackRunsAndMaySuspend) {
  ActionRunner runner;
  ZavuvivivuAction* callback = actionWith("onBeginRecovery", {}, true);
  runner.define(callback, [](MThread&, ZavuvivivuValue*) { return MThread::RunResult(new WaitingAction(1, 0)); });
  MThread instance(globals(0, 0), monitor, nullptr);
  Result<void> r = instance.handleRecoverable("onBeginRecovery");
  ASSERT_FALSE(r.isDone());
  EXPECT_FALSE(instance.isShuttingDown());
  resumeToEnd(r);
  EXPECT_EQ(1u, runner.runs(callback));
  EXPECT_TRUE(instance.isShuttingDown());
}

TEST_F(MonitorInstanceTest, ProfilingAttributesTheContextUntilTheLastCopyEnds) {
  Context context("mthreadProfiling");
  MThread instance(monitor, &context, uint64_t{30});
  context.setProfilerState(77);
  Profiler::setEnabled(true);
  {
    AutoProfiling outer(instance);
    EXPECT_EQ(77u, outer.previousState());
    EXPECT_EQ(&instance, context.getCurrentMonitor());
    EXPECT_EQ(monitor->getProfilerEntry(Monitor::PROFILE_MONITOR), context.getProfilerState());
    auto copy = std::make_unique<AutoProfiling>(outer);
    {
      AutoProfiling inner(*copy);
    }
    EXPECT_EQ(&instance, context.getCurrentMonitor()) << "copies remain";
    copy.reset();
    EXPECT_EQ(&instance, context.getCurrentMonitor()) << "the original remains";
  }
  EXPECT_EQ(77u, context.getProfilerState());
  EXPECT_EQ(nullptr, context.getCurrentMonitor());
  Profiler::setEnabled(false);
  {
    AutoProfiling off(instance);
    EXPECT_EQ(0u, off.previousState());
    EXPECT_EQ(nullptr, context.getCurrentMonitor());
  }
}

// The stream network's idle test: only what can make it run again by
// itself keeps the instance alive, never a flow or a node that only reads.
// (A registered stream source is the ROZ stream tests' case.)
using testsupport::StreamTestNode;

// An instance's network and what a case puts in it.
struct IdleScene {
  testsupport::StreamNetworkHarness h{"idleM", testsupport::StreamNetworkHarness::NetworkOf::kInstance};
  std::vector<std::unique_ptr<StreamTestNode>> nodes;
  // Its flow goes with it, the last reader.
  testsupport::RecordingReader reader;

  StreamTestNode& node(StreamTestNode::Behaviour behaviour = [](StreamTestNode&, MThread&, esq::Network&) {
    return Result<void>();
  }) {
    nodes.push_back(std::make_unique<StreamTestNode>(*h.network, std::move(behaviour)));
    return *nodes.back();
  }
};

struct NetworkIdleCase {
  const char* name;
  std::function<void(IdleScene&)> setUp;
  bool dead;
};

class MThreadNetworkIdleTest : public ::testing::TestWithParam<NetworkIdleCase> {};

TEST_P(MThreadNetworkIdleTest, OnlyWhatCanRunAgainKeepsTheNetworkAlive) {
  IdleScene scene;
  GetParam().setUp(scene);
  EXPECT_EQ(GetParam().dead, scene.h.instance->esqNetworkDead());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MThreadNetworkIdleTest,
    ::testing::Values(
        NetworkIdleCase{"Empty", [](IdleScene&) {}, true},
        NetworkIdleCase{"AFlowAndItsReader", [](IdleScene& s) { s.reader.attach(*new esq::Flow); }, true},
        NetworkIdleCase{"ANodeQueuedForAPass", [](IdleScene& s) { s.node().activateImpl(*s.h.network); }, false},
        NetworkIdleCase{"ANodeDueAtAWakeup",
                        [](IdleScene& s) { s.nodes.push_back(StreamTestNode::keepingAlive(*s.h.instance)); }, false},
        NetworkIdleCase{"QueuedNodesThatWent",
                        [](IdleScene& s) {
                          s.node().activateImpl(*s.h.network);
                          StreamTestNode& due = s.node();
                          due.setWakeupTime(5.0);
                          due.rescheduleWakeup(*s.h.network);
                          s.nodes.clear();  // their queue entries are holes now
                        },
                        true},
        NetworkIdleCase{"APassUnderWay",
                        [](IdleScene& s) {
                          bool deadInThePass = true;
                          s.node([&deadInThePass](StreamTestNode&, MThread& instance, esq::Network&) {
                             deadInThePass = instance.esqNetworkDead();
                             return Result<void>();
                           }).activateImpl(*s.h.network);
                          ASSERT_TRUE(s.h.network->run(*s.h.instance, NAN).isDone());
                          EXPECT_FALSE(deadInThePass) << "a running network is not idle";
                        },
                        true}),
    [](const ::testing::TestParamInfo<NetworkIdleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace com::veloq::zavuvivivu
