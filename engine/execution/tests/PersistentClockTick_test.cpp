#include "execution/PersistentClockTick.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "execution/MThreadRecoverer.h"
#include "runtime/Table.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

// A store with "+ClockTicks" open, as an engine with persistence has it.
class PersistentClockTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistentClockTick::staticInit();
    ASSERT_NE(nullptr, PersistentClockTick::clockTickTable);
  }
  void TearDown() override { PersistentClockTick::clockTickTable.reset(); }

  testsupport::TemporaryPersistence store;
};

// A tick that waits in a persistent queue when the queue is saved gets a
// row; a restart rebuilds it with its time, and once the recovered tick has
// run (its last reference gone) its row goes.
TEST_F(PersistentClockTickTest, AQueuedTickIsSavedRecoveredAndItsRowGoesWhenItIsDone) {
  const struct {
    double time;
    bool timeSet;
    bool wentBackwards;
  } cases[] = {{100.25, false, false}, {50.0, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    // Shared by this persistent context's queue and another one's.
    auto* tick = new ClockTick(c.time, c.timeSet, c.wentBackwards);
    tick->incrExecRefCount(1);
    Executor* slot = tick;
    persistence::DirtyableObject* made = tick->copyToPersisted(&slot, ZavuvivivuObjectBase::nullArgs);
    auto* persisted = dynamic_cast<PersistentClockTick*>(made);
    ASSERT_NE(nullptr, persisted);
    EXPECT_EQ(slot, static_cast<Executor*>(persisted)) << "the copy takes the tick's place in the queue";
    EXPECT_EQ(1u, tick->getExecRefCount()) << "the queue's reference was dropped, the other queue keeps its own";
    EXPECT_EQ(c.time, persisted->time);
    EXPECT_EQ(c.timeSet, persisted->timeSet);
    EXPECT_EQ(c.wentBackwards, persisted->wentBackwards);
    const uint64_t id = persisted->getObjId();
    EXPECT_NE(0u, id);
    Executor* untouched = nullptr;
    EXPECT_EQ(made, persisted->copyToPersisted(&untouched, ZavuvivivuObjectBase::nullArgs)) << "saved again: itself";
    EXPECT_EQ(nullptr, untouched);
    tick->decrExecRefCount();

    store.snapshotAndCommit();
    auto rows = store.rows("+ClockTicks");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(id, rows[0][0].u);
    EXPECT_EQ(c.time, rows[0][1].f);

    // The process dies: nothing of the old tick reaches the store.
    PersistentClockTick::clockTickTable.reset();
    persisted->decrExecRefCount();
    MThreadRecoverer recoverer;
    PersistentClockTick::recoverObjects(recoverer);
    ASSERT_NE(nullptr, recoverer.findKept(id));
    auto* recovered = dynamic_cast<PersistentClockTick*>(recoverer.findKept(id)->first);
    ASSERT_NE(nullptr, recovered);
    EXPECT_EQ(id, recovered->getObjId());
    EXPECT_EQ(c.time, recovered->time);
    EXPECT_FALSE(recovered->timeSet);
    EXPECT_FALSE(recovered->wentBackwards);
    EXPECT_TRUE(recovered->isIncrementalClockTick());

    recovered->decrExecRefCount();
    store.snapshotAndCommit();
    EXPECT_TRUE(store.rows("+ClockTicks").empty());
  }
}

TEST_F(PersistentClockTickTest, WithoutAStoreNoTableIsOpened) {
  PersistentClockTick::clockTickTable.reset();
  store.setEnabled(false);
  PersistentClockTick::staticInit();
  EXPECT_EQ(nullptr, PersistentClockTick::clockTickTable);
  MThreadRecoverer recoverer;
  PersistentClockTick::recoverObjects(recoverer);
  EXPECT_EQ(nullptr, PersistentClockTick::clockTickTable);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
