/*
 * Follows context values of persistent instances through storing, copying, deletion and recovery.
 * Values made for a persistent instance get their own object id, and their row is written when a
 * snapshot of that instance is taken. Recovery runs in two steps: recoverObjectsImpl makes empty
 * objects for the rows whose owner was registered with the recoverer, and phase2Objects fills in
 * their values. The tests share one store and one type table, so each uses fresh ids and looks
 * only at its own rows.
 */
#include "types/PersistentContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuChannelType.h"
#include "types/ZavuvivivuContextType.h"

namespace com::veloq::zavuvivivu {
namespace {

ZavuvivivuContextType* contextType() { return static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType); }

// The store outlives every test: the type keeps its table.
testsupport::SnapshotStore& store() {
  static auto* shared = new testsupport::SnapshotStore;
  return *shared;
}

class PersistentContextTest : public testing::Test {
 protected:
  void SetUp() override {
    // The store has to exist before the schema is initialised, as the type's table is opened in
    // it.
    store();
    contextType()->initPersistenceSchema();
    ASSERT_NE(contextType()->table, nullptr);
  }

  // A persistent instance with a fresh persistent id.
  static void giveId(MThread& instance) { instance.setObjId(Context::nextObjId.fetch_add(1)); }

  // The stored rows of object id: header (owner, id), then the three cells.
  static std::vector<persistence::TypedValuesImpl<8, 3>> rowsOf(uint64_t objectId) {
    std::vector<persistence::TypedValuesImpl<8, 3>> found;
    // Rows of earlier tests are still in the shared store, so they are told apart by the object id
    // in the second header cell.
    for (auto& row : store().rows("context")) {
      if (row[1].u == objectId) found.push_back(row);
    }
    return found;
  }
};

TEST_F(PersistentContextTest, ValuesOfPersistentInstancesWriteTheirRowAtTheSnapshot) {
  // The last argument makes the instance persistent, and this decides below whether create returns
  // a PersistentContext or a plain value.
  MThread owner{nullptr, nullptr, true};
  giveId(owner);
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  ZavuvivivuContext* value = ZavuvivivuContextType::create(7, "w\tx", true, MThread::getCorrObjConsArgs(&owner));
  auto* persistent = dynamic_cast<PersistentContext*>(value);
  ASSERT_NE(persistent, nullptr);
  EXPECT_NE(persistent->getObjId(), 0u);
  char line[160];
  std::snprintf(line, sizeof line, "for context %p (type context). ownermthread = %lu", static_cast<void*>(persistent),
                static_cast<unsigned long>(owner.getObjId()));
  EXPECT_TRUE(log.has(line)) << line;
  EXPECT_TRUE(rowsOf(persistent->getObjId()).empty()) << "written by the owner's snapshot";

  store().snapshot({&owner});
  auto rows = rowsOf(persistent->getObjId());
  ASSERT_EQ(rows.size(), 1u);
  // The header holds the owner's id and the object's id, so the user's cells start at index 2: the
  // context id, the name and the input flag.
  EXPECT_EQ(rows[0][0].u, owner.getObjId());
  EXPECT_EQ(rows[0][2].i, 7);
  EXPECT_STREQ(rows[0][3].s, "w\tx");
  EXPECT_EQ(rows[0][4].u & 1, 1u);

  // A copy is a value of its own, with its own row.
  auto* copy = dynamic_cast<PersistentContext*>(value->copyAcyclic(MThread::getCorrObjConsArgs(&owner)));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->getObjId(), persistent->getObjId());
  store().snapshot({&owner});
  EXPECT_EQ(rowsOf(copy->getObjId()).size(), 1u);

  // The memory profile counts each value once, with its own size.
  memprofiler::ObjectCounter counter;
  persistent->estimateSizeCount(counter);
  persistent->estimateSizeCount(counter);
  EXPECT_EQ(counter.count("context"), 1u);
  EXPECT_EQ(counter.bytes("context"), sizeof(PersistentContext));
  persistent->setIndex(0);

  // A plain instance's values are plain, and so are all values while the
  // table is closed: an object id without a row could not be resolved at
  // recovery.
  MThread plain{nullptr, nullptr, false};
  EXPECT_EQ(dynamic_cast<PersistentContext*>(
                ZavuvivivuContextType::create(7, "w", false, MThread::getCorrObjConsArgs(&plain))),
            nullptr);
  // Moving the pointer out leaves the type's table null, which is how a closed table looks to
  // create. The owner is still persistent here, so only the missing table explains the plain
  // value.
  auto open = std::move(contextType()->table);
  EXPECT_EQ(dynamic_cast<PersistentContext*>(
                ZavuvivivuContextType::create(7, "w", false, MThread::getCorrObjConsArgs(&owner))),
            nullptr);
  // The type is shared by the tests, so the table has to be put back for those that follow.
  contextType()->table = std::move(open);
}

TEST_F(PersistentContextTest, AnOwnerlessValueWritesAtOnceAndRemovesItsRowWhenItDies) {
  // Without an owner there is no instance whose snapshot could write the row, so the value
  // registers it on creation. That is why the snapshot below lists no instance and still stores
  // it.
  PersistentContext* value = PersistentContext::make(ZavuvivivuObjectBase::nullArgs, 3, "free", false);
  // Kept aside because the row is looked up once more after the value has been deleted.
  const uint64_t id = value->getObjId();
  store().snapshot({});
  auto rows = rowsOf(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].u, 0u) << "no owner";
  EXPECT_STREQ(rows[0][3].s, "free");
  delete value;
  // The deletion reaches the stored rows with the next snapshot.
  store().snapshot({});
  EXPECT_TRUE(rowsOf(id).empty());
}

TEST_F(PersistentContextTest, RecoveryRebuildsTheValuesOfRecoveredInstancesOnly) {
  // Two owners are stored and only one is registered for recovery, so the other one's row must be
  // passed over.
  MThread owner{nullptr, nullptr, true}, other{nullptr, nullptr, true};
  giveId(owner);
  giveId(other);
  auto* kept = dynamic_cast<PersistentContext*>(
      ZavuvivivuContextType::create(11, "kept \"one\"", true, MThread::getCorrObjConsArgs(&owner)));
  auto* skipped = dynamic_cast<PersistentContext*>(
      ZavuvivivuContextType::create(12, "skipped", false, MThread::getCorrObjConsArgs(&other)));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(skipped, nullptr);
  store().snapshot({&owner, &other});

  MThread recovered{nullptr, nullptr, true};
  // Takes over the id of the stored owner, since rows name their owner by id. The recoverer then
  // maps that id to this new instance.
  recovered.setObjId(owner.getObjId());
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner.getObjId(), &recovered);
  contextType()->recoverObjectsImpl(recoverer);
  EXPECT_TRUE(log.has("Recovering for context context"));
  EXPECT_EQ(recoverer.find(skipped->getObjId()), nullptr) << "its owner was not recovered";
  auto* back = dynamic_cast<PersistentContext*>(recoverer.find(kept->getObjId()));
  ASSERT_NE(back, nullptr);
  char line[200];
  // The logged value has an empty name, false and context 0, because the message is written before
  // the cells are read.
  std::snprintf(line, sizeof line, "Recovered (%p) context(,false) for type context for context 0 mthreadId %lu",
                static_cast<void*>(back), static_cast<unsigned long>(owner.getObjId()));
  EXPECT_TRUE(log.has(line)) << line;
  EXPECT_EQ(back->getContextId(), 0u) << "filled in by the later phase";

  // Reads the cells into the object made earlier: 11, the quoted name and the input flag. The
  // address stays the same, so back remains valid.
  recoverer.phase2Objects();
  EXPECT_EQ(back->getContextId(), 11u);
  EXPECT_EQ(back->getName(), "kept \"one\"");
  EXPECT_TRUE(back->receivesInput());
  EXPECT_EQ(back->getOwner(), &recovered);
  EXPECT_EQ(back->getObjId(), kept->getObjId());

  // The row is registered again under the recovered owner.
  store().snapshot({&recovered});
  auto rows = rowsOf(back->getObjId());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2].i, 11);
}

TEST_F(PersistentContextTest, AChannelFindsItsContextAgainAfterRecovery) {
  auto* channels = static_cast<ZavuvivivuChannelType*>(ZavuvivivuType::channelType);
  channels->initPersistenceSchema();
  MThread owner{nullptr, nullptr, true};
  giveId(owner);
  ZavuvivivuChannel* channel = ZavuvivivuChannel::factory(
      ZavuvivivuContextType::create(21, "target", false, MThread::getCorrObjConsArgs(&owner)), &owner);
  auto* persistentChannel = dynamic_cast<persistence::PersistentObject*>(channel);
  ASSERT_NE(persistentChannel, nullptr);
  store().snapshot({&owner});

  MThread recovered{nullptr, nullptr, true};
  recovered.setObjId(owner.getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner.getObjId(), &recovered);
  // Both types make their objects before the second phase runs, so that a link from a channel to
  // its context can be resolved there.
  contextType()->recoverObjectsImpl(recoverer);
  channels->recoverObjectsImpl(recoverer);
  recoverer.phase2Objects();
  auto* back = dynamic_cast<ZavuvivivuChannel*>(recoverer.find(persistentChannel->getObjId()));
  ASSERT_NE(back, nullptr);
  StringBuffer out;
  // Printing the channel also prints the context it refers to, so one string checks both the link
  // and the recovered cells 21, target and false.
  channels->toStringGraph(ZavuvivivuValue::fromObject(back), out, true);
  out.terminate();
  EXPECT_STREQ(out.data, "com.veloq.Channel(context(21,\"target\",false))");
}

TEST_F(PersistentContextTest, AShortRowIsAPersistenceError) {
  MThread owner{nullptr, nullptr, true};
  giveId(owner);
  PersistentContext* value = PersistentContext::makeRecovering(MThread::getCorrObjConsArgs(&owner), 99);
  // Has room for one user cell where a context stores three. Recovery must report this instead of
  // reading cells that aren't there.
  persistence::TypedValuesImpl<8, 1> row(contextType()->table->getSchema().userTypes());
  row.checkSize(1);
  EXPECT_THROW(value->recoverValues(row, nullptr), persistence::PersistenceException);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
