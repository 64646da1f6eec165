/*
 * Exercises a Monitor from construction to deletion: counting, stopping by name, recovery
 * conditions, starting instances, listing them, and the hand-over to the asynchronous deleter when
 * the last one ends. The first tests use bare monitors made and destroyed under the name store's
 * lock. MonitorTest builds an activated monitor with one global and recorded lifecycle actions,
 * and its start helper returns the instance each run adds. RunningMonitorTest adds a main context,
 * which the deletion tests need because their monitors are removed by the deleter and not by the
 * test.
 */
#include "types/Monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/LifecycleActions.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/StreamTestNode.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::ActionRunner;
using testsupport::LogLineRecorder;

// Construction and deletion of a monitor both happen under NameStore::Locker. A test that makes a
// monitor this way also destroys it, unless the deleter has taken it.
Monitor* makeMonitor(const std::string& name, bool persistent = false) {
  NameStore::Locker locked;
  return new Monitor(name.c_str(), nullptr, persistent);
}

void destroy(Monitor* monitor) {
  NameStore::Locker locked;
  delete monitor;
}

// Asks by id, since a pointer to a monitor that may be gone could not be used.
bool exists(uint32_t id) { return NameStore::lookup(id) != nullptr; }

// The first persistent monitors of the process: this test runs first.
TEST(MonitorCountTest, PersistentMonitorsWithoutAStoreWarnOnceAndAreCounted) {
  LogLineRecorder log(LoggingService::WARN);
  // Both counters are shared by the whole process, so the test compares differences and not
  // absolute values.
  const int32_t monitors = Monitor::activeMonitors();
  const int32_t persistent = Monitor::nPersistentMonitors.load();
  Monitor* first = makeMonitor("moncount.P1", true);
  Monitor* second = makeMonitor("moncount.P2", true);
  Monitor* plain = makeMonitor("moncount.N");
  // Only P1 is reported. P2 is just as persistent but stays silent, so a persistent monitor made
  // earlier without a store would use up the one warning and fail this check.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "A persistent monitor moncount.P1 injected into a non-persistent zavuvivivu"});
  // Three monitors were made and two of them are persistent, so the counters rise by 3 and 2.
  // Destroying all three brings both back.
  EXPECT_EQ(monitors + 3, Monitor::activeMonitors());
  EXPECT_EQ(persistent + 2, Monitor::nPersistentMonitors.load());
  EXPECT_TRUE(first->isPersistent());
  EXPECT_FALSE(plain->isPersistent());
  destroy(first);
  destroy(second);
  destroy(plain);
  EXPECT_EQ(monitors, Monitor::activeMonitors());
  EXPECT_EQ(persistent, Monitor::nPersistentMonitors.load());
}

TEST(MonitorStopTest, KillByNameStopsOnlyMonitors) {
  Monitor* monitor = makeMonitor("monstop.M");
  LogLineRecorder log(LoggingService::WARN);

  Monitor::stop("monstop.M");
  // Stopping marks the monitor but does not delete it, so the test still destroys it at the end.
  EXPECT_TRUE(monitor->isStopped());

  // The dotted name of the monitor also brought the package monstop into being. That name
  // resolves, but not to a monitor, so the call logs a warning where an unknown name throws.
  Monitor::stop("monstop");  // the package
  const std::string warning = "Trying to kill something that is not a monitor, will attempt to delete normally: ";
  EXPECT_EQ(log.lines(), std::vector<std::string>{warning + "monstop"});

  try {
    Monitor::stop("monstop.Missing");
    ADD_FAILURE() << "an unknown name is refused";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Trying to kill a non-existent monitor: monstop.Missing", e.what());
    EXPECT_STREQ("IllegalStateException", e.getType());
  }
  destroy(monitor);
}

TEST(MonitorRecoverTest, OnlyAPersistentMonitorRecoversAndOnlyWhileTheEngineRecovers) {
  testsupport::TemporaryPersistence store;
  Monitor* persistent = makeMonitor("monrecover.P", true);
  Monitor* plain = makeMonitor("monrecover.N");
  persistent->initPersistenceSchema();
  // One combination of monitor, store switch and engine state, with the answer recover should
  // give.
  struct Case {
    Monitor* monitor;
    bool enabled;
    int state;
    bool recovers;
  };
  // The first two rows are the states in which recovery goes ahead. Each of the other three
  // differs from the first row in one condition: the engine already runs, the store is disabled,
  // or the monitor is not persistent.
  const Case cases[] = {
      {persistent, true, persistence::PersistInterface::RECOVERING, true},
      {persistent, true, persistence::PersistInterface::FINISHING_RECOVERY, true},
      {persistent, true, persistence::PersistInterface::RUNNING, false},
      {persistent, false, persistence::PersistInterface::RECOVERING, false},
      {plain, true, persistence::PersistInterface::RECOVERING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monitor->getFullName() + " state " + std::to_string(c.state) + (c.enabled ? "" : " disabled"));
    store.setEnabled(c.enabled);
    store->setState(c.state);
    MThreadRecoverer recoverer;
    EXPECT_EQ(c.recovers, c.monitor->recover(recoverer));
  }
  // Puts the store back to enabled and running before the monitors are destroyed, since the last
  // case left it in the recovering state.
  store.setEnabled(true);
  store->setState(persistence::PersistInterface::RUNNING);
  destroy(persistent);
  destroy(plain);
}

// A monitor with one integer global, activated, whose onload (action 0)
// and ondie (action 1, taking the reason) are test bodies.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker locked;
    // The running number gives each test a name of its own, such as monpkg.M1 and then monpkg.M2,
    // so a monitor never meets one left by an earlier test.
    monitor = new Monitor(("monpkg.M" + std::to_string(++made)).c_str());
    monitorId = monitor->getId();
    // Members and actions are added before activate, after which the tests rely on getGlobalsType.
    // The count member becomes slot 0 of the globals.
    monitor->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    onload = new ZavuvivivuAction(monitor, "onload", nullptr, vqtl::Vector<ZavuvivivuType*>(),
                                  vqtl::Vector<std::string>(), false, false);
    monitor->addAction(onload);
    ZavuvivivuAction* ondie = testsupport::addOndieAction(monitor);
    // The 1 is the position of ondie, which holds only because onload was added before it. Adding
    // another action ahead of ondie would shift it.
    monitor->setLifecycleActions(1, -1);
    monitor->activate();
    runner.define(onload, [this](MThread& instance, ZavuvivivuValue*) {
      keepers.push_back(testsupport::StreamTestNode::keepingAlive(instance));  // something to wait for
      return MThread::RunResult(ZavuvivivuValue());
    });
    runner.define(ondie, [this](MThread& instance, ZavuvivivuValue* args) {
      // Records one line for each death, the instance id followed by the reason from args[1], for
      // example "7 EPL_DELETED".
      died.push_back(std::to_string(instance.getId()) + " " + testsupport::optionalText(args[1]));
      return MThread::RunResult(ZavuvivivuValue());
    });
  }
  void TearDown() override {
    NameStore::Locker locked;
    // The last instance may already have taken the monitor with it. The pointer is therefore only
    // compared with what the id resolves to, and deleted when the two still match.
    if (NameStore::lookupLocked(monitorId) == monitor) delete monitor;
  }

  // Starts an instance in context as the monitor's adder does.
  MThread* start(Context& context) {
    ZavuvivivuEvent* globals = ZavuvivivuEvent::factory(monitor->getGlobalsType(), ZavuvivivuObjectBase::nullArgs);
    // Slot 0 is the count global. The value 41 is what later tests look for in the instance and in
    // its printed form.
    globals->slot(0) = ZavuvivivuValue::fromInt(41);
    // run does not return the instance, so it is found as the one present afterwards but not
    // before. The result is null if run left no new instance in the context.
    const std::vector<MThread*> before = context.copyMThreads();
    EXPECT_TRUE(monitor->run(context, globals).isDone());
    for (MThread* instance : context.copyMThreads()) {
      if (std::find(before.begin(), before.end(), instance) == before.end()) return instance;
    }
    return nullptr;
  }

  static unsigned made;
  ActionRunner runner;
  Monitor* monitor = nullptr;
  // Kept apart from the pointer so that tests can still ask about the monitor after it has been
  // deleted.
  uint32_t monitorId = 0;
  ZavuvivivuAction* onload = nullptr;
  std::vector<std::string> died;
  std::vector<std::unique_ptr<testsupport::StreamTestNode>> keepers;
};

unsigned MonitorTest::made = 0;

TEST_F(MonitorTest, RunStartsAnInstanceInTheContextAtItsTime) {
  ZavuvivivuEventType* globalsType = monitor->getGlobalsType();
  ASSERT_NE(nullptr, globalsType);
  EXPECT_EQ(monitor, globalsType->getParent()) << "the globals type is the monitor's child";
  // SetUp has already activated the monitor. A second call must keep the same globals type,
  // because events made from it may be in use.
  monitor->activate();
  EXPECT_EQ(globalsType, monitor->getGlobalsType()) << "made once";

  Context context("monitorRun");
  // Set before the start, since the instance's globals are stamped with the context's time at that
  // moment.
  context.setTime(12.5);
  MThread* instance = start(context);
  ASSERT_NE(nullptr, instance);
  EXPECT_EQ(1u, runner.runs(onload));
  EXPECT_EQ(monitor, instance->getMonitor());
  EXPECT_EQ(41, instance->getTopLevelObject()->slot(0).i);
  EXPECT_EQ(12.5, instance->getTopLevelObject()->getTime());
  EXPECT_EQ(1u, monitor->getInstanceCount());
  instance->cleanShutdown(nullptr, false);
}

TEST_F(MonitorTest, ListingAndPrintingShowTheInstances) {
  Context first("monitorList1");
  Context second("monitorList2");
  Context none("monitorList3");
  // One instance goes into the first context and two into the second. The listing counts across
  // contexts and gives 3, while printing covers only the context passed in.
  MThread* a = start(first);
  MThread* b = start(second);
  MThread* c = start(second);

  NameStoreInfo info;
  {
    // Listing needs no more than the read lock, held just for the call.
    NameStoreReadLock locked(false);
    monitor->listContents(info);
  }
  ASSERT_EQ(1u, info.monitors.count());
  EXPECT_STREQ("monpkg", info.monitors[0].packageName);
  EXPECT_EQ("M" + std::to_string(made), info.monitors[0].name);
  EXPECT_EQ(3, info.monitors[0].liveInstances);
  // The strings in the listing belong to the caller and come from malloc, so they are released
  // with free.
  free(info.monitors[0].packageName);
  free(info.monitors[0].name);

  const std::string head = "\tmonitor " + monitor->getFullName() + ":\n";
  std::ostringstream empty;
  monitor->toString(empty, none);
  EXPECT_EQ(head, empty.str()) << "a context without instances: the first line only";

  std::ostringstream one;
  monitor->toString(one, first);
  const std::string text = one.str();
  const std::string instanceHead = head + "\t\tMThread " + std::to_string(a->getId()) + ":\n\t\t\tGlobals:\n";
  // The start of the text is compared exactly, while the global's value and the listeners heading
  // are only searched for in the rest.
  EXPECT_EQ(instanceHead, text.substr(0, instanceHead.size()));
  EXPECT_NE(std::string::npos, text.find("41")) << text;
  EXPECT_NE(std::string::npos, text.find("\t\t\tListeners:\n")) << text;
  std::ostringstream withListeners;
  monitor->toStringWithListeners(withListeners, second);
  EXPECT_NE(std::string::npos, withListeners.str().find("\t\tMThread " + std::to_string(c->getId()) + ":\n"));

  for (MThread* instance : {a, b, c}) instance->cleanShutdown(nullptr, false);
}

// The same monitor in an engine that runs: contexts on the scheduler and
// the asynchronous deleter.
class RunningMonitorTest : public MonitorTest {
 protected:
  void SetUp() override {
    // Names made while this flag is on count as builtins, which deletion refuses. It has to be off
    // before the fixture makes its monitor.
    NameStore::makingBuiltins = false;
    Context::initMainContext();
    MonitorTest::SetUp();
    context = std::make_unique<Context>("running");
  }
  void TearDown() override {
    // The context goes first, then the monitor if it is still registered, and the engine is shut
    // down last.
    context.reset();
    MonitorTest::TearDown();
    Context::postShutdown();
  }

  std::unique_ptr<Context> context;
};

TEST_F(RunningMonitorTest, TheLastInstanceHandsTheMonitorToTheDeleter) {
  // Read now, because the type is deleted together with its monitor.
  const uint32_t globalsId = monitor->getGlobalsType()->getId();
  // An instance that never reached its context (a restart that failed) is
  // no instance the monitor ends with.
  delete new MThread(monitor, context.get(), uint64_t{500});
  // Deletion happens asynchronously. Without the flush, the check that the monitor still exists
  // could pass simply because the deleter had not got round to it.
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_TRUE(exists(monitorId));

  MThread* first = start(*context);
  MThread* second = start(*context);
  first->cleanShutdown(nullptr, false);
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_TRUE(exists(monitorId)) << "one instance is left";

  second->cleanShutdown(nullptr, false);
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  // The globals type is the monitor's child and must go with it.
  EXPECT_FALSE(exists(globalsId));
  EXPECT_FALSE(exists(monitorId));
}

TEST_F(RunningMonitorTest, AMonitorWhoseTypesAreHeldViaAnyStays) {
  // A second monitor with an instance whose variable holds a value of the first monitor's globals
  // type inside an any. That use keeps the type, and with it the first monitor, from being
  // deleted.
  Monitor* holder = makeMonitor("monpkg.Holder" + std::to_string(made));
  ZavuvivivuEventType* globalsType = monitor->getGlobalsType();
  testsupport::FakeAnyHolder held(globalsType, globalsType);
  auto* holding = new MThread(holder, context.get(), uint64_t{600});
  ZavuvivivuValue value;
  // The variable holds a plain pointer to a local object, so this instance must be shut down
  // before the test returns.
  value.o = &held;
  holding->addVariable(globalsType, testsupport::markFakeAnyHolder, value);
  context->addMThread(holding);

  LogLineRecorder log(LoggingService::WARN);
  // The monitor's only instance ends at once, which submits it to the deleter. The deleter finds
  // the type in use, logs two warnings and leaves the monitor registered.
  start(*context)->cleanShutdown(nullptr, false);
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Not deleting " + globalsType->getFullName() +
                                 " as these monitors hold an instance (via an 'any'): " + holder->getFullName(),
                             "As a result, the monitor " + monitor->getFullName() + " will not be deleted."}));
  EXPECT_TRUE(exists(monitorId));

  // The holder's own last instance takes the holder.
  const uint32_t holderId = holder->getId();
  // Ending the holding instance deletes its own monitor. The monitor refused earlier is left to
  // TearDown, which deletes it if it is still registered.
  holding->cleanShutdown(nullptr, false);
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_FALSE(exists(holderId));
}

TEST_F(RunningMonitorTest, QuiesceEndsEveryInstanceAsDeletedAndTheMonitorWithThem) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(start(*context)->getId());
  // Works by id and has finished when it returns, so no flush is needed before the checks below.
  Monitor::quiesce(monitorId);
  std::vector<std::string> expected;
  for (uint64_t id : ids) expected.push_back(std::to_string(id) + " EPL_DELETED");
  // The instances die in the order in which they were started, each with the reason EPL_DELETED.
  EXPECT_EQ(expected, died);
  EXPECT_TRUE(context->copyMThreads().empty());
  EXPECT_FALSE(exists(monitorId)) << "its last instance handed it to the deleter";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
