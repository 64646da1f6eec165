/*
 * Runs a MonitorAdder and checks that it starts the monitor's first instance in the context it is
 * given, first from memory and then by way of its stored form. The base fixture binds an onload
 * body to the runner. That body leaves the new instance in started, through which the tests and
 * TearDown shut it down. The persistent fixture puts a temporary store and the static
 * MonitorAdder::table underneath, so an adder can be converted, written by a snapshot, rebuilt by
 * a recoverer and run.
 */
#include "types/MonitorAdder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/LifecycleActions.h"
#include "testsupport/StreamTestNode.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/TestMonitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActionRunner;
using testsupport::TestMonitor;
using testsupport::WaitOnce;

// A monitor with one global and an onload that keeps its instance alive
// (and waits when asked to).
class MonitorAdderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner.define(onload, [this](MThread& instance, ZavuvivivuValue*) -> MThread::RunResult {
      // Each run replaces started, so a test that starts a second instance must shut the first one
      // down before it.
      keepers.push_back(testsupport::StreamTestNode::keepingAlive(instance));
      started = &instance;
      // A continuation returned here makes the adder's execute come back not done, and the test
      // then has to resume it to the end.
      if (wait) return new WaitOnce;
      return ZavuvivivuValue();
    });
  }
  void TearDown() override {
    // started is null when no onload ran or when the test has already shut its instance down.
    if (started != nullptr) started->cleanShutdown(nullptr, false);
  }

  static std::string text(Executor* job) {
    StringBuffer out;
    job->toString(out);
    return std::string(out.data, out.size);
  }

  TestMonitor m{"adder.M", {{"count", ZavuvivivuType::integerType}}};
  ZavuvivivuAction* onload = m.action("onload", {});
  Context context{"adderTest"};
  ActionRunner runner;
  MThread* started = nullptr;
  bool wait = false;
  // Owns the nodes handed out by onload. They outlive the instance, because TearDown ends it
  // before the members are destroyed.
  std::vector<std::unique_ptr<testsupport::StreamTestNode>> keepers;
};

TEST_F(MonitorAdderTest, ExecuteStartsTheFirstInstanceInTheContext) {
  // One pass ends inside execute and the other through resume. Each runs onload once, hence the
  // two runs expected after the loop.
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "onload waits" : "onload finishes");
    wait = waits;
    auto* adder = new MonitorAdder(m.monitor);
    ASSERT_NE(nullptr, adder->getEvent());
    EXPECT_EQ("Add monitor: " + m.monitor->getFullName(), text(adder));
    EXPECT_TRUE(adder->alwaysPushesOntoQueues());
    EXPECT_NE(0, adder->getProfilerNumber());

    Executor::ExecResult r = adder->execute(&context);  // deletes the adder
    EXPECT_EQ(waits, !r.isDone());
    while (!r.isDone()) {
      Continuation<Executor*>* c = r.continuation();
      r = c->resume(&context);
      // A resume may return the same continuation again, which is then still needed for the next
      // round. It is deleted only once the result holds something else.
      if (r.continuation() != c) delete c;
    }
    ASSERT_NE(nullptr, started);
    EXPECT_EQ(context.copyMThreads(), std::vector<MThread*>{started});
    EXPECT_EQ(m.monitor, started->getMonitor());
    started->cleanShutdown(nullptr, false);
    // Cleared so that TearDown does not shut the same instance down a second time.
    started = nullptr;
  }
  EXPECT_EQ(2u, runner.runs(onload));
}

TEST_F(MonitorAdderTest, WithoutContextOrMonitorNothingRuns) {
  // A null context and a null monitor are both accepted: execute reports done at once, with no
  // onload run and no instance added.
  EXPECT_TRUE((new MonitorAdder(m.monitor))->execute(nullptr).isDone());
  EXPECT_TRUE((new MonitorAdder(nullptr))->execute(&context).isDone());
  EXPECT_EQ(0u, runner.runs(onload));
  EXPECT_TRUE(context.copyMThreads().empty());
  // An adder that never ran frees the globals it holds.
  (new MonitorAdder(m.monitor))->decrExecRefCount();
}

// The same with a store: the "MonitorAdder" table.
class PersistentMonitorAdderTest : public MonitorAdderTest {
 protected:
  void SetUp() override {
    MonitorAdderTest::SetUp();
    // The monitor becomes persistent before any adder is made for it, and the table has to exist
    // before an adder is converted.
    m.monitor->setPersistent(true);
    MonitorAdder::initPersistenceSchema();
    ASSERT_NE(nullptr, MonitorAdder::table);
  }
  void TearDown() override {
    // The instance ends first, while monitor and table are still as they were when it ran. The
    // table is static and would otherwise carry over into the next test.
    MonitorAdderTest::TearDown();
    m.monitor->setPersistent(false);
    MonitorAdder::table.reset();
  }

  // The "+monitor" cells of the stored rows.
  std::vector<std::string> storedMonitors() {
    std::vector<std::string> names;
    // Cells 0 and 1 hold the instance id and the object id, so the first column of the adder's own
    // is cell 2.
    for (auto& row : store.rows("MonitorAdder")) names.emplace_back(row[2].s);
    return names;
  }

  testsupport::TemporaryPersistence store;
};

TEST_F(PersistentMonitorAdderTest, AQueuedAdderIsPersistedRecoveredAndRunOnce) {
  auto* adder = new MonitorAdder(m.monitor);
  // Remembered before the conversion, to show that the copy takes over this very event and not a
  // duplicate.
  ZavuvivivuEvent* globals = adder->getEvent();
  Executor* out = nullptr;
  persistence::DirtyableObject* persisted = adder->copyToPersisted(&out, ZavuvivivuObjectBase::nullArgs);
  auto* copy = dynamic_cast<PersistentMonitorAdder*>(persisted);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(out, static_cast<Executor*>(copy)) << "the persistent form takes the adder's place";
  EXPECT_EQ(globals, copy->getEvent()) << "and its globals";
  EXPECT_NE(0u, copy->getObjId());
  Executor* untouched = nullptr;
  // Converting an adder that is already persistent returns the adder itself and leaves the out
  // parameter alone.
  EXPECT_EQ(persisted, copy->copyToPersisted(&untouched, ZavuvivivuObjectBase::nullArgs));
  EXPECT_EQ(nullptr, untouched);

  // The conversion queued the row itself: the snapshot whose queue names
  // the adder holds it, as no owner writes it later.
  store.snapshotAndCommit();
  ASSERT_EQ(storedMonitors(), std::vector<std::string>{m.monitor->getFullName()});
  EXPECT_EQ(0u, store.rows("MonitorAdder")[0][0].u) << "no instance";
  EXPECT_EQ(copy->getObjId(), store.rows("MonitorAdder")[0][1].u);

  // A restart rebuilds it; the original is gone by then.
  const uint64_t id = copy->getObjId();
  // Recovery starts with no table set, as after a restart, so nothing prepared by SetUp can help
  // it. The id was read beforehand because the copy is released next.
  MonitorAdder::table.reset();
  copy->decrExecRefCount();
  MThreadRecoverer recoverer;
  MonitorAdder::recoverObjects(recoverer);
  MThreadRecoverer::KeptObject* kept = recoverer.findKept(id);
  ASSERT_NE(nullptr, kept);
  auto* recovered = dynamic_cast<PersistentMonitorAdder*>(kept->first);
  ASSERT_NE(nullptr, recovered);
  EXPECT_EQ(m.monitor, recovered->getMonitor());
  EXPECT_NE(nullptr, recovered->getEvent());

  EXPECT_TRUE(recovered->execute(&context).isDone());
  EXPECT_EQ(1u, runner.runs(onload));
  // The row's removal reaches the store with a snapshot, so one is needed before looking.
  store.snapshotAndCommit();
  EXPECT_TRUE(storedMonitors().empty()) << "a run adder takes its row with it";
}

TEST_F(PersistentMonitorAdderTest, RecoveredRowsNeedTheirMonitor) {
  // Writes a row by hand as an adder would have left it: instance 0, the given id, and the
  // monitor's name as user value 0, which storedMonitors reads as cell 2.
  auto writeRow = [&](uint64_t id, const std::string& name) {
    persistence::TypedValuesImpl<8, 1> row(MonitorAdder::table->getSchema().userTypes());
    row.setValue(0, persistence::STRING, persistence::cellOfText(name.c_str()));
    persistence::ObjectHeader header(uint64_t{0}, id);
    MonitorAdder::table->updateRow(header, std::move(row));
    store.snapshotAndCommit();
  };

  // A monitor recompiled as not persistent: its adder starts nothing.
  writeRow(901, m.monitor->getFullName());
  // Switched off only after row 901 is stored, so the row names a monitor that exists but may no
  // longer be recovered. The adder is still rebuilt, with a null monitor, and its execute finishes
  // without running onload.
  m.monitor->setPersistent(false);
  {
    MThreadRecoverer recoverer;
    MonitorAdder::recoverObjects(recoverer);
    ASSERT_NE(nullptr, recoverer.findKept(901));
    auto* adder = dynamic_cast<PersistentMonitorAdder*>(recoverer.findKept(901)->first);
    ASSERT_NE(nullptr, adder);
    EXPECT_EQ(nullptr, adder->getMonitor());
    EXPECT_TRUE(adder->execute(&context).isDone());
    EXPECT_EQ(0u, runner.runs(onload));
  }
  m.monitor->setPersistent(true);

  // This name resolves to nothing at all, which is treated more strictly than a monitor that lost
  // its persistence: recoverObjects throws and the message names the monitor.
  writeRow(902, "adder.NoSuchMonitor");
  MThreadRecoverer recoverer;
  try {
    MonitorAdder::recoverObjects(recoverer);
    ADD_FAILURE() << "a row naming no monitor stops recovery";
  } catch (const persistence::PersistenceException& e) {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find(
                  "MonitorAdder for monitor adder.NoSuchMonitor doesn't exist in the namestore (or is not a monitor)"))
        << e.what();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
