/*
 * Checks how persistent objects get their ids and dirty marks, and how an owning container gathers
 * new objects, changed rows and removals until they are written. The fixture opens one table;
 * tests put rows into a container with keep, and persist moves them through the table into the
 * store and reads them back. Destroying an object goes through preDestroy, which either cancels
 * pending work or queues a removal, depending on whether the object has reached the store. Tests
 * therefore call preDestroy before del while a container still refers to the object.
 */
#include "runtime/PersistentObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"
#include "runtime/OptionallyPersistentObject.h"
#include "persistence/PersistInterface.h"
#include "runtime/PersistentContainerImpl.h"
#include "testsupport/FakePersistentValue.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::FakePersistentValue;
using testsupport::TemporaryPersistence;

// A container like a monitor instance: it marks itself dirty when told.
class Container : public PersistentContainerImpl<ObjectHeader, NoMutexRef, uint64_t, DirtyableObject> {
 public:
  explicit Container(uint64_t id) : PersistentContainerImpl(id) {}
  // Marking itself here is what stops further calls: a container that is already dirty is not told
  // again, which the toldDirty counts in the tests rely on.
  void containerNowDirty() override {
    ++toldDirty;
    setDirty();
  }
  int toldDirty = 0;
};

class PersistentObjectTest : public ::testing::Test {
 protected:
  PersistentObjectTest() {
    // The header supplies two key columns before "+v", so a stored row reads container id, object
    // id, value, which is why rows have three cells.
    Schema schema("values", OBJECT_HEADER);
    schema.addUserColumn("+v", INTEGER);
    table = store->openTable<ObjectHeader>(schema, {}, false);
  }

  // Writes the container and commits; returns the store's rows.
  std::vector<TypedValuesImpl<8, 3>> persist(Container& container) {
    // The container has to hand its rows to the table before the snapshot, or they would miss this
    // commit.
    container.persistImpl();
    store.snapshotAndCommit();
    return store.rows("values");
  }

  // The row is parked in the container, not queued in the table; it gets there when the container
  // is persisted, and can still be dropped until then.
  void keep(Container& container, uint64_t id, int64_t v) {
    KeptRow row(table->getSchema().userTypes());
    row.setValue(0, INTEGER, cellOf(v));
    container.keepRow(id, row, table);
  }

  // Declared before table, so it exists when the constructor opens the table and is destroyed
  // after the table reference is released.
  TemporaryPersistence store;
  std::shared_ptr<Table<ObjectHeader>> table;
};

TEST_F(PersistentObjectTest, IdsComeFromTheEngineCounterAndHideTheDirtyMark) {
  Context context("persistent-object-test");
  FakePersistentValue* a = new FakePersistentValue(0);
  FakePersistentValue* b = new FakePersistentValue(0);
  a->init(context);
  b->init(context);
  EXPECT_NE(a->getObjId(), 0u);
  EXPECT_EQ(b->getObjId(), a->getObjId() + 1);
  const uint64_t id = a->getObjId();
  // Setting the mark must not change the id that callers see, and setting an id must not lose the
  // mark; the steps below check both directions.
  a->setDirty();
  EXPECT_TRUE(a->isDirty());
  EXPECT_EQ(a->getObjId(), id);
  a->setObjId(99);  // recovered: the id of its row, the mark kept
  EXPECT_EQ(a->getObjId(), 99u);
  EXPECT_TRUE(a->isDirty());
  a->clearDirty();
  EXPECT_FALSE(a->isDirty());
  a->del(nullptr);
  b->del(nullptr);
}

TEST_F(PersistentObjectTest, ObjectsWithoutOwnerQueueARemovalKeyedByZero) {
  // A container with id 0 writes the row under the key (0, 8), the same key that an object without
  // an owner uses for its removal.
  Container writer(0);
  keep(writer, 8, 80);
  persist(writer);
  ASSERT_EQ(store.rows("values").size(), 1u);

  FakePersistentValue* object = new FakePersistentValue(8);
  object->setDirty();
  // The template arguments are spelled out because a bare nullptr gives the compiler no container
  // type to deduce.
  object->DirtyableObject::preDestroy<Container, ObjectHeader>(nullptr, table);
  EXPECT_FALSE(object->isDirty());
  // With no container to hold the removal, it goes straight into the table's queue.
  EXPECT_TRUE(table->isDirty());
  store.snapshotAndCommit();
  EXPECT_TRUE(store.rows("values").empty());
  object->del(nullptr);
}

TEST_F(PersistentObjectTest, ContainerWritesKeptRowsAndDirtyObjects) {
  Container container(5);
  FakePersistentValue* object = new FakePersistentValue(21);
  container.addNewObject(object);
  EXPECT_TRUE(object->isDirty());
  EXPECT_TRUE(container.isDirty());
  EXPECT_EQ(container.toldDirty, 1);
  keep(container, 21, 210);
  keep(container, 21, 211);  // the later row replaces the earlier
  EXPECT_EQ(container.toldDirty, 1);

  auto rows = persist(container);
  EXPECT_EQ(object->persisted, 1);
  EXPECT_FALSE(object->isDirty());
  EXPECT_FALSE(container.isDirty());
  // Persisting uses up the gathered state; the container has none again until the next change.
  EXPECT_EQ(container.getContainerState(), nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].u, 5u);
  EXPECT_EQ(rows[0][1].u, 21u);
  EXPECT_EQ(rows[0][2].i, 211);
  object->del(nullptr);
}

TEST_F(PersistentObjectTest, ObjectCreatedAndDestroyedBetweenSnapshotsLeavesNoRemoval) {
  Container container(5);
  FakePersistentValue* object = new FakePersistentValue(30);
  container.addNewObject(object);
  keep(container, 30, 300);
  // The object was added in this same period, so the store has no row to remove. Its entry, its
  // kept row and its dirty registration cancel out, and the state stays allocated but empty.
  object->DirtyableObject::preDestroy(&container, table);
  EXPECT_FALSE(object->isDirty());
  ContainerState* state = container.getContainerState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->added.size(), 0u);
  EXPECT_EQ(state->removed.size(), 0u);
  EXPECT_EQ(state->dirty.size(), 0u);
  EXPECT_EQ(state->changed.size(), 0u);
  persist(container);
  // Persisting must not reach the object any more: after its destruction a leftover entry in the
  // dirty set would be a dangling pointer.
  EXPECT_EQ(object->persisted, 0);
  EXPECT_TRUE(store.rows("values").empty());
  EXPECT_FALSE(table->isDirty());
  object->del(nullptr);
}

TEST_F(PersistentObjectTest, ObjectDestroyedAfterItWasWrittenLeavesOneRemoval) {
  Container container(5);
  FakePersistentValue* object = new FakePersistentValue(40);
  container.addNewObject(object);
  keep(container, 40, 400);
  // This write ends the period in which the object counts as new, so its later destruction has to
  // reach the store as a removal.
  ASSERT_EQ(persist(container).size(), 1u);

  keep(container, 40, 401);  // changed again, then gone: the row is dropped
  object->PersistentObject::preDestroy(&container, table);
  object->PersistentObject::preDestroy(&container, table);  // a second report keeps the first
  EXPECT_EQ(container.getContainerState()->removed.size(), 1u);
  EXPECT_EQ(container.getContainerState()->changed.size(), 0u);
  EXPECT_TRUE(persist(container).empty());
  object->del(nullptr);
}

TEST_F(PersistentObjectTest, InitDirtyRegistersWithAPersistentOwnerOnly) {
  MThread persistent(nullptr, nullptr, true);
  persistent.setObjId(77);
  FakePersistentValue* object = new FakePersistentValue(60);
  // The owner travels in the constructor arguments; initDirty takes it from there and registers
  // the object under its id, 60, and by its address.
  object->initDirty(MThread::getCorrObjConsArgs(&persistent));
  EXPECT_TRUE(object->isDirty());
  EXPECT_TRUE(persistent.isDirty());
  ASSERT_NE(persistent.getContainerState(), nullptr);
  EXPECT_TRUE(persistent.getContainerState()->added.contains(60));
  EXPECT_TRUE(persistent.getContainerState()->dirty.contains(object));

  // Same call with an owner built with false, and then with no owner: neither marks the object nor
  // creates container state.
  MThread plain(nullptr, nullptr, false);
  FakePersistentValue* other = new FakePersistentValue(61);
  other->initDirty(MThread::getCorrObjConsArgs(&plain));
  other->initDirty(ZavuvivivuObjectBase::nullArgs);
  EXPECT_FALSE(other->isDirty());
  EXPECT_EQ(plain.getContainerState(), nullptr);

  // Takes the object out of the owner's dirty set, which holds its address, before the object goes
  // away.
  object->DirtyableObject::preDestroy(&persistent, table);
  EXPECT_FALSE(object->isDirty());
  object->del(nullptr);
  other->del(nullptr);
}

TEST_F(PersistentObjectTest, ObjectsMadeOnTwoThreadsAtOnceGetDifferentIds) {
  constexpr int kEach = 2000;
  std::vector<uint64_t> first(kEach);
  std::vector<uint64_t> second(kEach);
  auto make = [](std::vector<uint64_t>& ids) {
    Context context("ids-on-a-thread");
    for (uint64_t& id : ids) {
      // A fresh object per round, gone at the end of it, so the test also shows that ids of dead
      // objects are not handed out again.
      OptionallyPersistentObject object;
      EXPECT_EQ(object.getObjId(), 0u) << "no id before it is made persistent";
      id = object.makePersistent(context);
      EXPECT_EQ(object.getObjId(), id);
    }
  };
  // std::ref is needed because std::thread copies its arguments, and the ids have to land in these
  // vectors.
  std::thread a(make, std::ref(first));
  std::thread b(make, std::ref(second));
  a.join();
  b.join();
  std::set<uint64_t> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  // A set drops duplicates, so 4000 entries mean that no id was given out twice, within a thread
  // or across both.
  EXPECT_EQ(all.size(), 2u * kEach);
  EXPECT_EQ(all.count(0), 0u);
}

TEST_F(PersistentObjectTest, OnlyTheFirstNewObjectOfACleanContainerTellsItThatItIsDirty) {
  Container owner(5);
  FakePersistentValue* a = new FakePersistentValue(70);
  FakePersistentValue* b = new FakePersistentValue(71);
  owner.addNewObject(a);
  owner.addNewObject(b);
  EXPECT_EQ(owner.toldDirty, 1);
  EXPECT_TRUE(a->isDirty());
  EXPECT_TRUE(b->isDirty());
  a->DirtyableObject::preDestroy(&owner, table);
  b->DirtyableObject::preDestroy(&owner, table);
  a->del(nullptr);
  b->del(nullptr);
}

TEST_F(PersistentObjectTest, RecoverersMayOnlyBuildObjectsWhileTheStoreRecovers) {
  // The singleton is shared with other tests in this process, so its state is saved here and put
  // back at the end.
  const int before = PersistInterface::singleton->getState();
  PersistInterface::singleton->setState(PersistInterface::RECOVERING);
  PersistInterface::checkRecovering();
  PersistInterface::singleton->setState(PersistInterface::RUNNING);
  // The death check runs the call in a child process, so this process carries on and restores the
  // state.
  EXPECT_DEATH(PersistInterface::checkRecovering(), "");
  PersistInterface::singleton->setState(before);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
