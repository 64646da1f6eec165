/*
 * Follows a spawn from the call to the end of the spawned copy. spawn copies the instance and
 * queues an adder on the spawning context's fast track; running the adder puts the copy in the
 * context and then runs the action, while spawnTo hands the work to another context instead. The
 * persistent fixture adds the store: a snapshot of the queue writes the adder, its arguments and
 * the copy's row, running the adder removes the adder's rows again, and a restart rebuilds the
 * queued spawn from them. The tests therefore depend on order: snapshot while the adder is queued,
 * then run or drop it, then commit before reading rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadAdder.h"
#include "types/Monitor.h"
#include "interpreter/Interpreter.h"
#include "runtime/MThreadHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypedValues.h"
#include "testsupport/ActionRunner.h"
#include "execution/RecoveredObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/TestMonitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/MakeInstance.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuListener.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionRunner;
using testsupport::TestMonitor;

// A monitor with globals "count" (integer) and "handle" (listener), a parent
// instance of it held by a context, and an action runner.
class SpawnTest : public ::testing::Test {
 protected:
  // The parent is the one instance that the counts below start from: an instance count of 2 means
  // the parent and a copy, and 1 means that the copy is gone or was never made.
  void SetUp() override {
    parent = new MThread(m.globals({ZavuvivivuValue::fromInt(5)}), m.monitor, &context);
    context.addMThread(parent);
  }
  void TearDown() override {
    // Work a test queued on the context (a failed restart's shutdowns) ends
    // before its state is read here.
    Context::flushAllQueues();
    // Adders a test left queued go with their instances.
    for (unsigned long i = 0; i < queued(); ++i) queuedAdder(i)->decrExecRefCount();
    // The loop dropped the references but left the pointers in the queue, so the queue is emptied
    // before anything can walk it again.
    context.getFastTrackQueue().setCount(0);
    parent->cleanShutdown(nullptr, false);
  }

  // Runs the context's fast track as the end of a unit of work does.
  void runFastTrack() {
    EXPECT_EQ(nullptr, context.processFastTrackQueues());
    context.endOfPass();
  }
  // The adders waiting on the context's fast track.
  unsigned long queued() { return context.getFastTrackQueue().count(); }
  // The cast is unchecked and holds as long as a test puts nothing but spawns on this context's
  // fast track.
  MThreadAdder* queuedAdder(unsigned long i) { return static_cast<MThreadAdder*>(context.getFastTrackQueue()[i]); }

  // Members are destroyed in reverse order, so the context goes before the monitor whose instances
  // it lists.
  TestMonitor m{"spawn.M", {{"count", ZavuvivivuType::integerType}, {"handle", ZavuvivivuType::listenerType}}};
  Context context{"spawnTest"};
  ActionRunner runner;
  MThread* parent = nullptr;
};

// The first half looks at the state between spawn and the adder's run, when the copy exists but
// belongs to no context; the second half runs the adder and looks at what the action saw.
TEST_F(SpawnTest, SpawnedCopyRunsInTheSameContextOnlyWhenItsAdderRuns) {
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType});
  MThread* seen = nullptr;
  bool listedWhileRunning = false;
  bool handleIsOwnDummy = false;
  // The captured locals are filled in while the adder runs, so they mean nothing until
  // runFastTrack has returned. Checks on the instance itself have to be made in here, since the
  // copy is gone by then.
  runner.define(act, [&](MThread& instance, ZavuvivivuValue* args) {
    seen = &instance;
    EXPECT_EQ(7, args[0].i);
    EXPECT_EQ(5, instance.getTopLevelObject()->slot(0).i);
    // A listener handle is not shared with the copy: it gets a dummy.
    ZavuvivivuObjectBase* handle = instance.getTopLevelObject()->slot(1).o;
    handleIsOwnDummy = handle != parent->getTopLevelObject()->slot(1).o &&
                       dynamic_cast<ZavuvivivuListener::Dummy*>(handle) != nullptr;
    for (MThread* t : context.copyMThreads()) listedWhileRunning = listedWhileRunning || t == &instance;
    return MThread::RunResult(ZavuvivivuValue());
  });

  ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(7)};
  parent->spawn(act, args, nullptr, 0);
  ASSERT_EQ(1u, queued());
  // The copy is made by spawn itself, not by the adder: parent plus copy gives 2 at once.
  EXPECT_EQ(2u, m.monitor->getInstanceCount());
  EXPECT_EQ(1u, context.copyMThreads().size()) << "the copy is in no context before its adder runs";
  EXPECT_TRUE(queuedAdder(0)->getInstance()->isNotInContext());
  StringBuffer text;
  queuedAdder(0)->toString(text);
  EXPECT_EQ("MThread Adder: " + m.monitor->getFullName(), std::string(text.data, text.size));
  EXPECT_EQ(0u, runner.runs(act));

  runFastTrack();
  EXPECT_EQ(1u, runner.runs(act));
  ASSERT_NE(nullptr, seen);
  EXPECT_NE(parent, seen);
  EXPECT_TRUE(listedWhileRunning) << "the adder adds the copy to its context first";
  EXPECT_TRUE(handleIsOwnDummy);
  EXPECT_EQ(1u, m.monitor->getInstanceCount()) << "the copy had nothing to wait for and ended";
}

// Both kinds of spawn must throw before they create or queue anything, each with a message of its
// own.
TEST_F(SpawnTest, SpawnsAreRefusedWhileTheInstanceShutsDown) {
  ZavuvivivuAction* act = m.action("act", {});
  MThread ending(m.monitor, &context, false);
  ending.cleanShutdown(nullptr, false);
  ASSERT_TRUE(ending.isShuttingDown());
  // The target is a real context, so the refusal of spawnTo below comes from the shutdown and not
  // from a default context value.
  ZavuvivivuContext* target = ZavuvivivuContextType::create(context.getId(), "spawnTest", false,
                                                            MThread::getCorrObjConsArgs(parent));
  // Taken after the shutdown, so that the comparison below covers just the two refused calls and
  // not how the ending instance itself is counted.
  const uint32_t instances = m.monitor->getInstanceCount();
  try {
    ending.spawn(act, nullptr, nullptr, 0);
    FAIL() << "spawned while shutting down";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Calling spawn in ondie or onunload action", e.what());
    EXPECT_STREQ("IllegalStateException", e.getType());
  }
  try {
    ending.spawnTo(target, act, nullptr, nullptr, 0);
    FAIL() << "spawned to while shutting down";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Calling spawn-to in ondie or onunload action", e.what());
    EXPECT_STREQ("IllegalStateException", e.getType());
  }
  EXPECT_EQ(instances, m.monitor->getInstanceCount());
  EXPECT_EQ(0u, queued());
}

// A context value with id 0 is the default one. The refusal has to come before a copy is made and
// before a spawn-to id is drawn, which the two checks at the end compare.
TEST_F(SpawnTest, SpawnToADefaultContextValueIsRefused) {
  ZavuvivivuAction* act = m.action("act", {});
  ZavuvivivuContext* none = ZavuvivivuContextType::create(0, "", false, MThread::getCorrObjConsArgs(parent));
  const uint64_t spawnIds = Interpreter::spawnToId.load();
  try {
    parent->spawnTo(none, act, nullptr, nullptr, 0);
    FAIL() << "spawned to a default context value";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Calling spawn-to on a default context value, not an actual context", e.what());
    EXPECT_STREQ("DefaultContextException", e.getType());
  }
  EXPECT_EQ(1u, m.monitor->getInstanceCount());
  EXPECT_EQ(spawnIds, Interpreter::spawnToId.load());
}

// Unlike a spawn from an instance that is shutting down, this one is dropped without an exception:
// the result is done, no copy exists and the action does not run.
TEST_F(SpawnTest, SpawnToFromAStoppedMonitorDoesNothing) {
  ZavuvivivuAction* act = m.action("act", {});
  Context target("spawnStoppedTarget");
  ZavuvivivuContext* value =
      ZavuvivivuContextType::create(target.getId(), "spawnStoppedTarget", false, MThread::getCorrObjConsArgs(parent));
  m.monitor->stop();
  Result<ZavuvivivuValue> r = parent->spawnTo(value, act, nullptr, nullptr, 0);
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(1u, m.monitor->getInstanceCount());
  // Gives a wrongly queued action the chance to run, so that the zero below means something.
  Context::flushAllQueues();
  EXPECT_EQ(0u, runner.runs(act));
}

TEST_F(SpawnTest, SpawnToRunsTheCopyInTheTargetContext) {
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType});
  Context target("spawnTarget");
  // These are atomic because the action runs from the target context's queue and not inside a call
  // this test makes; flushAllQueues below has to return before they are read.
  std::atomic<Context*> ranIn{nullptr};
  std::atomic<int64_t> argument{0};
  runner.define(act, [&](MThread& instance, ZavuvivivuValue* args) {
    ranIn = instance.getContext();
    argument = args[0].i;
    return MThread::RunResult(ZavuvivivuValue());
  });
  ZavuvivivuContext* value =
      ZavuvivivuContextType::create(target.getId(), "spawnTarget", false, MThread::getCorrObjConsArgs(parent));
  const uint64_t spawnIds = Interpreter::spawnToId.load();
  ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(11)};
  Result<ZavuvivivuValue> r = parent->spawnTo(value, act, args, nullptr, 0);
  // Done means that the spawn was handed over. The action's run is not checked until the queues
  // have been flushed.
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(0u, queued()) << "not the spawning context's fast track";
  // One spawn-to draws exactly one id, where the refused call in the test above draws none.
  EXPECT_EQ(spawnIds + 1, Interpreter::spawnToId.load());
  Context::flushAllQueues();
  EXPECT_EQ(1u, runner.runs(act));
  EXPECT_EQ(&target, ranIn.load());
  EXPECT_EQ(11, argument.load());
  EXPECT_EQ(1u, m.monitor->getInstanceCount());
}

// The adder owns its copy until it runs. Dropping the last reference to an unrun adder must
// destroy the copy as well, which brings the count from 2 back to 1.
TEST_F(SpawnTest, AnAdderDroppedBeforeItRanTakesItsInstanceWithIt) {
  ZavuvivivuAction* act = m.action("act", {});
  parent->spawn(act, nullptr, nullptr, 0);
  ASSERT_EQ(1u, queued());
  EXPECT_EQ(2u, m.monitor->getInstanceCount());
  // Fetched before the queue is emptied, since emptying it releases nothing and the pointer would
  // be lost with the adder still alive.
  MThreadAdder* adder = queuedAdder(0);
  context.getFastTrackQueue().setCount(0);
  adder->decrExecRefCount();
  EXPECT_EQ(1u, m.monitor->getInstanceCount());
}

// The same fixture with persistence: a persistent monitor and the adder
// tables open.
class PersistentSpawnTest : public SpawnTest {
 protected:
  // The order matters: the monitor is made persistent and the tables are opened before the base
  // class creates the parent, which must be a persistent instance from the start.
  void SetUp() override {
    m.monitor->setPersistent(true);
    // What engine start does with persistence enabled.
    MThreadAdder::init();
    listenerType()->initPersistenceSchema();
    m.monitor->initPersistenceSchema();
    SpawnTest::SetUp();
  }
  // The base class goes first, so that leftover adders and the parent end while the tables are
  // still open. The tables are static and would otherwise outlive this fixture's store and be
  // carried into the next test.
  void TearDown() override {
    SpawnTest::TearDown();
    MThreadAdder::adderTable.reset();
    MThreadAdder::adderParamsTable.reset();
    listenerType()->table.reset();
  }
  static ZavuvivivuListenerType* listenerType() {
    return static_cast<ZavuvivivuListenerType*>(ZavuvivivuType::listenerType);
  }
  // The adder's snapshot at a snapshot of its queue.
  void snapshotQueue(MThreadAdder* adder) {
    // copyToPersisted hands back the adder itself and not a copy, so there is no second object to
    // release. The commit after it makes the rows readable through store.rows.
    EXPECT_EQ(adder, adder->copyToPersisted(nullptr, MThread::getCorrObjConsArgs(parent)));
    store.snapshotAndCommit();
  }
  size_t rows(const char* table) { return store.rows(table).size(); }

  // Built before SetUp opens tables in it, and destroyed before the base class's context and
  // monitor.
  testsupport::TemporaryPersistence store;
};

TEST_F(PersistentSpawnTest, AQueuedSpawnIsWrittenOnceAndRemovedWhenItRuns) {
  ASSERT_TRUE(parent->isPersistent());
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType, ZavuvivivuType::floatType});
  bool rowsGoneFirst = false;
  runner.define(act, [&](MThread&, ZavuvivivuValue*) {
    // Asked from inside the action. snapshotQueue has already committed what was written, so a
    // dirty table at this point stands for removals that are waiting for the next commit.
    rowsGoneFirst = MThreadAdder::adderTable->isDirty();
    return MThread::RunResult(ZavuvivivuValue());
  });
  ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(3), ZavuvivivuValue::fromFloat(0.5)};
  parent->spawn(act, args, nullptr, 0);
  ASSERT_EQ(1u, queued());
  MThreadAdder* adder = queuedAdder(0);

  snapshotQueue(adder);
  EXPECT_TRUE(adder->isPersisted());
  EXPECT_NE(0u, adder->getObjId());
  // Kept in a local because the adder is not to be used once the fast track has run it. It also
  // shows that the second snapshot does not draw a new id.
  const uint64_t adderId = adder->getObjId();
  ASSERT_EQ(1u, rows("+MThreadAdder"));
  // One row per argument: the integer 3 and the float 0.5 make two.
  EXPECT_EQ(2u, rows("+MThreadAdderParams"));
  // The two key cells come first, the instance id and then the adder's object id; the action's
  // full name follows as the third cell.
  auto adderRow = store.rows("+MThreadAdder").front();
  EXPECT_EQ(adder->getInstance()->getId(), adderRow[0].u);
  EXPECT_EQ(adderId, adderRow[1].u);
  EXPECT_STREQ(act->makeFQName().c_str(), adderRow[2].s);
  auto instanceRows = store.rows(m.monitor->getFullName());
  ASSERT_EQ(1u, instanceRows.size()) << "the queued instance's own row";
  // An instance row is keyed by context id and then instance id, so later tests look for an
  // instance in cell 1.
  EXPECT_EQ(context.getContextId(), instanceRows[0][0].u);
  EXPECT_EQ(adder->getInstance()->getId(), instanceRows[0][1].u);

  snapshotQueue(adder);  // still queued: nothing new
  EXPECT_EQ(adderId, adder->getObjId());
  EXPECT_EQ(1u, rows("+MThreadAdder"));
  EXPECT_EQ(2u, rows("+MThreadAdderParams"));

  runFastTrack();
  EXPECT_TRUE(rowsGoneFirst) << "the removals are queued before the action starts";
  // The removals that running the adder queued reach the store with this commit; the row counts
  // are read after it.
  store.snapshotAndCommit();
  EXPECT_EQ(0u, rows("+MThreadAdder"));
  EXPECT_EQ(0u, rows("+MThreadAdderParams"));
}

TEST_F(PersistentSpawnTest, AnActionWithoutParametersWritesNoParameterRows) {
  ZavuvivivuAction* act = m.action("act", {});
  parent->spawn(act, nullptr, nullptr, 0);
  snapshotQueue(queuedAdder(0));
  EXPECT_EQ(1u, rows("+MThreadAdder"));
  EXPECT_EQ(0u, rows("+MThreadAdderParams"));
}

TEST_F(PersistentSpawnTest, ASpawnOfAPlainMonitorIsNeverWritten) {
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType});
  // Changed before the instance is made, so that it is a plain one although the parent was created
  // as persistent.
  m.monitor->setPersistent(false);
  MThread plain(m.globals({}), m.monitor, &context);
  ZavuvivivuValue args[1] = {ZavuvivivuValue::fromInt(1)};
  plain.spawn(act, args, nullptr, 0);
  MThreadAdder* adder = queuedAdder(0);
  snapshotQueue(adder);
  // A second pass must not write the spawn either. The object id staying 0 shows that none was
  // drawn for it.
  snapshotQueue(adder);
  EXPECT_FALSE(adder->isPersisted());
  EXPECT_EQ(0u, adder->getObjId());
  EXPECT_EQ(0u, rows("+MThreadAdder"));
  EXPECT_EQ(0u, rows("+MThreadAdderParams"));
  // Puts back what SetUp chose, since the parent was created as a persistent instance and still
  // has to be shut down.
  m.monitor->setPersistent(true);
}

TEST_F(PersistentSpawnTest, ASpawnedInstanceThatDiesBeforeTheNextSnapshotLeavesNoRow) {
  ZavuvivivuAction* act = m.action("act", {});
  parent->spawn(act, nullptr, nullptr, 0);
  MThreadAdder* adder = queuedAdder(0);
  // Read now, because the copy dies in runFastTrack and its id is needed to look for a leftover
  // row.
  const uint64_t spawned = adder->getInstance()->getId();
  snapshotQueue(adder);  // writes the queued instance's row
  ASSERT_EQ(1u, store.rows(m.monitor->getFullName()).size());

  // The copy runs, has nothing to wait for and dies before the next
  // snapshot: the row the queue snapshot wrote must go too.
  runFastTrack();
  ASSERT_EQ(1u, m.monitor->getInstanceCount());
  // Passes the context's instance changes to the tables, among them the removal of the dead copy's
  // row; the commit below then carries them out.
  context.persistInstances();
  store.snapshotAndCommit();
  // Compared by id and not by number of rows, since the living parent may have a row of its own in
  // the same table.
  for (const auto& row : store.rows(m.monitor->getFullName())) {
    EXPECT_NE(spawned, row[1].u) << "orphaned row of the dead spawned instance";
  }
}

// A queued spawn whose rows a snapshot wrote, dropped unrun as the engine
// stopped; a restart brings it back and runs it.
TEST_F(PersistentSpawnTest, ARestartRunsAQueuedSpawnWithItsArguments) {
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType, ZavuvivivuType::floatType});
  ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(3), ZavuvivivuValue::fromFloat(0.5)};
  parent->spawn(act, args, nullptr, 0);
  MThreadAdder* adder = queuedAdder(0);
  // The id has to be saved while the adder still holds the copy. It is what ties the recovered
  // instance to the one that was spawned before the stop.
  const uint64_t spawned = adder->getInstance()->getId();
  snapshotQueue(adder);
  context.getFastTrackQueue().setCount(0);
  adder->decrExecRefCount();  // the engine stops: the instance's rows stay
  ASSERT_EQ(1u, rows("+MThreadAdder"));
  ASSERT_EQ(1u, m.monitor->getInstanceCount());

  std::atomic<uint64_t> ranAs{0};
  std::atomic<int64_t> first{0};
  std::atomic<double> second{0};
  std::atomic<Context*> ranIn{nullptr};
  runner.define(act, [&](MThread& instance, ZavuvivivuValue* a) {
    ranAs = instance.getId();
    ranIn = instance.getContext();
    first = a[0].i;
    second = a[1].f;
    return MThread::RunResult(ZavuvivivuValue());
  });
  {
    testsupport::RestartDriver restart;
    // Recovery goes in steps: the tables first, which rebuild the instance and its queued spawn
    // without running anything, then restartInstances and finish, after which the action has run.
    // The zero runs checked in between would fail if recovery started actions early.
    restart.recoverTables({m.monitor}, {});
    ASSERT_NE(nullptr, restart.recoverer().findInstance(spawned));
    EXPECT_EQ(0u, runner.runs(act)) << "not before the queues are recovered";
    restart.restartInstances();
    restart.finish();
  }
  EXPECT_EQ(1u, runner.runs(act));
  // The copy comes back under its old id and in its old context, and the action gets 3 and 0.5
  // from the parameter rows, not from the args array above, which the restart never sees.
  EXPECT_EQ(spawned, ranAs.load());
  EXPECT_EQ(&context, ranIn.load());
  EXPECT_EQ(3, first.load());
  EXPECT_EQ(0.5, second.load());
  EXPECT_EQ(1u, m.monitor->getInstanceCount()) << "the copy ran, had nothing to wait for and ended";
  EXPECT_TRUE(MThreadAdder::pendingSpawnTos.size() == 0);

  // The recovered adder must clean up as a fresh one does. If its rows stayed, the next restart
  // would run the same spawn again.
  context.persistInstances();
  store.snapshotAndCommit();
  EXPECT_EQ(0u, rows("+MThreadAdder"));
  EXPECT_EQ(0u, rows("+MThreadAdderParams"));
  for (const auto& row : store.rows(m.monitor->getFullName())) EXPECT_NE(spawned, row[1].u);
}

// The spawned copy's own listener handle, passed as the argument, is stored
// as its object id; after the restart the action gets the recovered object.
TEST_F(PersistentSpawnTest, ARestartedSpawnGetsTheRecoveredObjectForAReferenceArgument) {
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::listenerType});
  ZavuvivivuValue args[1] = {parent->getTopLevelObject()->slot(1)};
  parent->spawn(act, args, nullptr, 0);
  MThreadAdder* adder = queuedAdder(0);
  // Taken from the adder and not from args: the caller passed the parent's handle, and spawn has
  // replaced it with the copy's own. The id of that object is what the parameter row holds.
  auto* copied = dynamic_cast<PersistentDummyListener*>(adder->getArgs()[0].o);
  ASSERT_NE(nullptr, copied) << "the copy's argument is a persistent object of its own";
  const uint64_t objectId = copied->getObjId();
  snapshotQueue(adder);
  context.getFastTrackQueue().setCount(0);
  adder->decrExecRefCount();

  std::atomic<bool> gotRecovered{false};
  runner.define(act, [&](MThread& instance, ZavuvivivuValue* a) {
    auto* handle = dynamic_cast<PersistentDummyListener*>(a[0].o);
    // Three things must agree: the argument is a persistent listener, it has the id stored before
    // the stop, and its owner is the recovered instance that runs the action.
    gotRecovered = handle != nullptr && handle->getObjId() == objectId && handle->getOwner() == &instance;
    return MThread::RunResult(ZavuvivivuValue());
  });
  testsupport::RestartDriver restart;
  // The listener type is recovered here as well, since the argument refers to an object in its
  // table; the test before this one had no reference to resolve.
  restart.recoverTables({m.monitor}, {listenerType()});
  restart.restartInstances();
  restart.finish();
  EXPECT_EQ(1u, runner.runs(act));
  EXPECT_TRUE(gotRecovered.load());
}

// Spawn rows that the recompiled code cannot run stop the restart.
TEST_F(PersistentSpawnTest, ASpawnRowThatNamesNoActionStopsTheRestart) {
  // The action takes one integer, which lets the last case name it correctly and still fail,
  // because no parameter row is written for it.
  ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType});
  const std::string monitorName = m.monitor->getFullName();
  const struct {
    std::string target;
    const char* error;
  } cases[] = {
      {monitorName + ".gone()", "Spawn to an unknown routine"},
      {"no.such.Monitor.act(integer)", "Spawn to an unnamed named object"},
      {act->makeFQName(), "Could not find spawn-to parameter"},  // no parameter row
  };
  const uint64_t instanceId = 880001;
  persistence::MThreadHeader instanceKey(context.getContextId(), instanceId);
  // The instance that the spawn rows belong to. It stays in the store for all three cases, so that
  // each restart fails on the spawn row and not on an instance that cannot be found.
  m.monitor->getInstanceTable()->updateRow(
      instanceKey, persistence::TypedValuesImpl<8, 1>(m.monitor->getInstanceTable()->getSchema().userTypes()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    persistence::ObjectHeader key(instanceId, 880002);
    persistence::TypedValuesImpl<8, 1> row(MThreadAdder::adderTable->getSchema().userTypes());
    // User value 0 is the action's name; in a stored row it is the third cell, after the two ids
    // of the key.
    row.setValue(0, persistence::STRING, persistence::cellOfText(c.target.c_str()));
    MThreadAdder::adderTable->updateRow(key, std::move(row));
    store.snapshotAndCommit();

    testsupport::RestartDriver restart;
    try {
      restart.recoverTables({m.monitor}, {});
      FAIL() << "recovered";
    } catch (const persistence::PersistenceException& e) {
      // Position 0 means that the message has to begin with the expected text; what follows it is
      // left open.
      EXPECT_EQ(0u, std::string(e.what()).find(c.error)) << e.what();
    }
    // Removed before the next case, which must meet its own spawn row and no other.
    MThreadAdder::adderTable->removeRow(key);
    store.snapshotAndCommit();
  }
  EXPECT_EQ(1u, m.monitor->getInstanceCount()) << "the recovered instance went with the failed restart";
}

TEST_F(PersistentSpawnTest, RecoveredReferenceArgumentsBecomeTheRecoveredObjects) {
  ZavuvivivuAction* act =
      m.action("act", {ZavuvivivuType::listenerType, ZavuvivivuType::listenerType, ZavuvivivuType::integerType});
  // A recovered instance with one recovered object it owns.
  auto* instance = new MThread(m.monitor, &context, uint64_t{4711});
  CorrObjBaseConstructorArgs owned = MThread::getCorrObjConsArgs(instance);
  ZavuvivivuListener::Dummy* handle =
      MakeInstance<ZavuvivivuListener::Dummy>(ZavuvivivuType::listenerType, visitors::Initialise(owned));
  auto* persistentHandle = dynamic_cast<PersistentDummyListener*>(handle);
  ASSERT_NE(nullptr, persistentHandle);
  persistence::RecoveredObjects recovered;
  recovered.add(persistentHandle->getObjId(), persistentHandle);

  // As recovery builds it: reference arguments still hold object ids.
  auto* args = new ZavuvivivuValue[3];
  // The id goes into the same storage that holds the object pointer after recovery, so until
  // recoverValues has run, the o member of this slot must not be used.
  args[0].u = persistentHandle->getObjId();
  args[1].u = 0;  // none, which a listener may be
  args[2] = ZavuvivivuValue::fromInt(5);
  MThreadAdder adder(instance, act, args, false, Context::LiveRef());
  // The parameter types decide what happens to each slot: the first id becomes the listener, 0
  // becomes null, and the integer 5 is left alone although it too could be read as an id.
  adder.recoverValues(persistence::TypedValuesImpl<8, 1>(), &recovered);
  EXPECT_EQ(handle, adder.getArgs()[0].o);
  EXPECT_EQ(nullptr, adder.getArgs()[1].o);
  EXPECT_EQ(5, adder.getArgs()[2].i);
  EXPECT_TRUE(adder.isPersisted()) << "its rows are in the store: running it removes them";

  // The slot holds a pointer by now. Resolving it a second time would look that pointer up as an
  // object id, so a repeated call must leave the arguments as they are.
  adder.recoverValues(persistence::TypedValuesImpl<8, 1>(), &recovered);
  EXPECT_EQ(handle, adder.getArgs()[0].o) << "applied once";

  // A damaged row: an id under which nothing was recovered. (Each adder
  // owns its instance.)
  auto* unresolved = new ZavuvivivuValue[3];
  // The first argument can be resolved and the second cannot, so the error must name argument 1,
  // counted from zero.
  unresolved[0].u = persistentHandle->getObjId();
  unresolved[1].u = 987654321;
  unresolved[2] = ZavuvivivuValue::fromInt(5);
  MThreadAdder damaged(new MThread(m.monitor, &context, uint64_t{4712}), act, unresolved, false, Context::LiveRef());
  try {
    damaged.recoverValues(persistence::TypedValuesImpl<8, 1>(), &recovered);
    ADD_FAILURE() << "an unresolved reference argument was recovered";
  } catch (const persistence::PersistenceException& e) {
    EXPECT_EQ(std::string(e.what()), "Argument 1 of the queued spawn of " + act->makeFQName() +
                                         " refers to object 987654321, which the store does not hold (a damaged row)");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
