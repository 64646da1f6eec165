#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/EventExpressionNode.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "execution/MThreadRecovery.h"
#include "runtime/MThreadChannelHeader.h"
#include "runtime/MThreadHeader.h"
#include "runtime/Table.h"
#include "testsupport/Eventually.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/ScriptedLeaf.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::MThreadChannelHeader;
using persistence::MThreadHeader;
using persistence::TypedValuesImpl;

// A persistent monitor with its tables open in a fresh store, and a context
// for its instances.
class MThreadPersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker locked;
    monitor = new Monitor(("persist.M" + std::to_string(++made)).c_str());
    monitor->setPersistent(true);
    monitor->initPersistenceSchema();
  }
  void TearDown() override {
    // A restart's work may still be queued on the context: it runs on a
    // scheduler thread, so let it end before the context is cleared here.
    Context::flushAllQueues();
    for (MThread* instance : context.copyMThreads()) delete instance;
    context.endOfPass();
    NameStore::Locker locked;
    delete monitor;
  }

  // An instance of the monitor held by the context, as a spawn leaves it.
  MThread* addInstance(uint64_t id) {
    auto* instance = new MThread(monitor, &context, id);
    context.addMThread(instance);
    return instance;
  }
  std::vector<TypedValuesImpl<8, 3>> instanceRows() { return store.rows(monitor->getFullName()); }
  std::vector<TypedValuesImpl<8, 3>> channelRows() { return store.rows(monitor->getFullName() + "-Channels"); }

  // Rows as a previous run of the engine left them.
  void storeInstance(uint64_t id) {
    MThreadHeader header(context.getId(), id);
    monitor->getInstanceTable()->updateRow(
        header, TypedValuesImpl<8, 1>(monitor->getInstanceTable()->getSchema().userTypes()));
  }
  void storeChannel(uint64_t id, const char* channel, int64_t count) {
    TypedValuesImpl<8, 1> row(monitor->getChannelTable()->getSchema().userTypes());
    row.setValue(0, persistence::INTEGER, persistence::cellOf(count));
    MThreadChannelHeader header(id, channel);
    monitor->getChannelTable()->updateRow(header, std::move(row));
  }

  static int made;
  testsupport::SnapshotStore store;
  Context context{"persist"};
  Monitor* monitor = nullptr;
};

int MThreadPersistTest::made = 0;

TEST_F(MThreadPersistTest, SubscriptionsAreStoredWithTheirCountAndGoAtZero) {
  MThread* instance = addInstance(501);
  for (int i = 0; i < 3; ++i) instance->addChannelSubscription("persist-chan", false);
  store.snapshotContexts({&context});
  auto instances = instanceRows();
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0][0].u, context.getId());
  EXPECT_EQ(instances[0][1].u, 501u);
  auto channels = channelRows();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0][0].u, 501u);
  EXPECT_STREQ(channels[0][1].s, "persist-chan");
  EXPECT_EQ(channels[0][2].i, 3);
  EXPECT_FALSE(instance->isDirty());

  for (int i = 0; i < 3; ++i) instance->removeChannelSubscription("persist-chan");
  store.snapshotContexts({&context});
  EXPECT_TRUE(channelRows().empty());
  EXPECT_EQ(instanceRows().size(), 1u);
}

TEST_F(MThreadPersistTest, ADestroyedInstanceLeavesNoRows) {
  MThread* instance = addInstance(502);
  instance->addChannelSubscription("persist-chan", false);
  store.snapshotContexts({&context});
  ASSERT_EQ(instanceRows().size(), 1u);
  delete instance;
  store.snapshotContexts({&context});
  EXPECT_TRUE(instanceRows().empty());
  EXPECT_TRUE(channelRows().empty());

  // An instance that dies before any snapshot never reaches the store.
  delete addInstance(503);
  store.snapshotContexts({&context});
  EXPECT_TRUE(instanceRows().empty());
}

// A context held by live references finishes once its last instance has
// ended and the references are gone: the dead instance's row goes with the
// context's own rows, before any snapshot of the context could remove it.
TEST_F(MThreadPersistTest, AnInstanceThatDiesInAContextThatFinishesLeavesNoRow) {
  const uint64_t id = Context::getNextContextId(&context).value();
  Context::LiveRef spawned = Context::getContextByIdLive(id, &context, "spawned", false);
  auto* instance = new MThread(monitor, spawned.get(), uint64_t{504});
  spawned->addMThread(instance);
  store.snapshotContexts({spawned.get()});
  ASSERT_EQ(instanceRows().size(), 1u);
  delete instance;
  spawned.reset();
  ASSERT_TRUE(testsupport::eventually([id] { return !Context::getContextById(id, "test"); }));
  store.snapshotContexts({});
  EXPECT_TRUE(instanceRows().empty());
}

// A row naming a context the store no longer holds is that of an instance
// that ended there (older builds left such rows): nothing is rebuilt for
// it, nor a context, and the row goes with the next snapshot.
TEST_F(MThreadPersistTest, AnInstanceRowInAContextTheStoreNoLongerHoldsIsNotRecovered) {
  const uint64_t lost = Context::getNextContextId(&context).value();
  MThreadHeader header(lost, 802);
  monitor->getInstanceTable()->updateRow(
      header, TypedValuesImpl<8, 1>(monitor->getInstanceTable()->getSchema().userTypes()));
  storeInstance(801);
  store.snapshotContexts({});
  {
    testsupport::RestartDriver restart;
    restart.recoverTables({monitor}, {});
    EXPECT_EQ(restart.recoverer().findInstance(802), nullptr);
    EXPECT_FALSE(Context::getContextById(lost, "test"));
    MThread* live = restart.recoverer().findInstance(801);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->getContext(), &context);
  }
  store.snapshotContexts({});
  auto instances = instanceRows();
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0][1].u, 801u);
}

TEST_F(MThreadPersistTest, ARestartRebuildsInstancesAndSubscriptions) {
  storeInstance(601);
  storeInstance(602);
  storeChannel(601, "persist-chan", 3);
  storeChannel(999, "persist-chan", 1);  // of no recovered instance
  storeChannel(601, "damaged-chan", int64_t{1} << 62);  // taken as a number, not repeated
  storeChannel(601, "empty-chan", 0);
  store.snapshotContexts({});

  testsupport::LeafBoard board;
  testsupport::ScriptedLeaf tree(board, "t");
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, {});
  MThread* waiting = restart.recoverer().findInstance(601);
  MThread* idle = restart.recoverer().findInstance(602);
  ASSERT_NE(waiting, nullptr);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(restart.recoverer().findMonitor(601), monitor);
  EXPECT_EQ(waiting->getContext(), &context);
  EXPECT_EQ(waiting->channelSubscriptionCount("persist-chan"), 3u);
  EXPECT_EQ(waiting->channelSubscriptionCount("damaged-chan"), uint64_t{1} << 62);
  EXPECT_EQ(waiting->channelSubscriptionCount("empty-chan"), 0u);
  EXPECT_TRUE(context.copyMThreads().empty()) << "not in the context before their executors run";

  restart.recoverer().getRecovery(601).addListener(&tree);
  restart.restartInstances();
  restart.finish();

  // The instance with a tree is back and its tree was evaluated as
  // recovering; the one with nothing to wait for ended, and its rows go.
  EXPECT_EQ(context.copyMThreads(), std::vector<MThread*>{waiting});
  ASSERT_FALSE(board.log.empty());
  EXPECT_EQ(board.log.front(), "t.evaluate(recovering)");
  store.snapshotContexts({&context});
  auto instances = instanceRows();
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0][1].u, 601u);
  EXPECT_EQ(monitor->getLiveInstanceCount(), 1u);
  delete waiting;
}

TEST_F(MThreadPersistTest, InstancesOfARestartThatStoppedKeepTheirRows) {
  storeInstance(701);
  storeChannel(701, "persist-chan", 1);
  store.snapshotContexts({});
  {
    testsupport::RestartDriver restart;
    restart.recoverTables({monitor}, {});
    ASSERT_NE(restart.recoverer().findInstance(701), nullptr);
  }  // the recoverer goes with the instance it still holds
  EXPECT_EQ(monitor->getInstanceCount(), 0u);
  store.snapshotContexts({&context});
  EXPECT_EQ(instanceRows().size(), 1u);
  EXPECT_EQ(channelRows().size(), 1u);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
