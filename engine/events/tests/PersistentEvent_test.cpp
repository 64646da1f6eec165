// Persistent events: the rows of an event type's table as events are made,
// changed and dropped, the two recovery phases that make them again, and
// the table upgrades an event type applies when it opens its table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ContainerState.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "testsupport/EventListening.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::CellValue;
using persistence::ObjectHeader;
using persistence::Schema;
using persistence::TypedValuesImpl;
using testsupport::SnapshotStore;

// A persistent monitor instance with its own persistent id.
struct Instance {
  // Takes a fresh id from the shared counter, so that rows of different instances can be told
  // apart by owner id. The monitor may be null for tests that need no globals.
  explicit Instance(Monitor* monitor = nullptr) : instance(monitor, nullptr, true) {
    instance.setObjId(Context::nextObjId.fetch_add(1));
  }
  MThread instance;
};

// Column positions of a full stored row: two header cells, then the user
// columns.
constexpr unsigned kTime = 2;
// Stored as a boolean cell, of which the tests read the low bit.
constexpr unsigned kExternal = 3;
// Field n of an event is at kField0 + n, so the holder's string field s is cell 5.
constexpr unsigned kField0 = 4;

// Gives each test a store and two event types, where a holder event refers to a target event.
// Types made through make() are deleted in TearDown, after the instances local to a test are gone.
class PersistentEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target comes first: the holder's table refers to it by identity.
    target = make("PETestTarget" + std::to_string(serial), {{"x", ZavuvivivuType::integerType}});
    // Slot numbers follow this order: i is 0, s is 1, t is 2 and f is 3.
    holder = make("PETestHolder" + std::to_string(serial), {{"i", ZavuvivivuType::integerType},
                                                            {"s", ZavuvivivuType::stringType},
                                                            {"t", target},
                                                            {"f", ZavuvivivuType::floatType}});
    // Gives the next test new type names.
    ++serial;
  }

  // Deleting types changes the name store, so the lock is held throughout. Monitors are not in
  // this list; the tests that create one delete it themselves.
  void TearDown() override {
    NameStore::Locker locked;
    for (ZavuvivivuEventType* type : types) delete type;
  }

  // Creates a type and records it for TearDown. Call it after any stored table it should upgrade
  // has been written.
  ZavuvivivuEventType* make(const std::string& name,
                            const std::vector<std::pair<const char*, ZavuvivivuType*>>& fields) {
    types.push_back(testsupport::makeEventType(name, fields));
    return types.back();
  }

  // A holder event of owner referring to a new target event (x = 7).
  PersistentEvent* holderOf(MThread* owner, int64_t i, const char* s) {
    // Both events and the string are made with the same owner arguments, so they belong to one
    // instance.
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(owner);
    auto* e = dynamic_cast<PersistentEvent*>(ZavuvivivuEvent::factory(holder, args));
    auto* t = ZavuvivivuEvent::factory(target, args);
    t->slot(0) = ZavuvivivuValue::fromInt(7);
    e->slot(0) = ZavuvivivuValue::fromInt(i);
    e->slot(1) = ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, args, false));
    e->slot(2) = ZavuvivivuValue::fromObject(t);
    e->slot(3) = ZavuvivivuValue::fromFloat(2.5);
    return e;
  }

  // The stored row of object id, or null.
  const TypedValuesImpl<8, 3>* rowOf(std::vector<TypedValuesImpl<8, 3>>& rows, uint64_t id) {
    // Cell 1 holds the object id. The result points into rows and is invalid once that vector is
    // reassigned or destroyed.
    for (auto& row : rows) {
      if (row[1].u == id) return &row;
    }
    return nullptr;
  }

  // Recovers the rows of the instance with ownerId into `into`: phase 1
  // for the holder first (its reference to the target resolves only in
  // phase 2), then phase 2 for both.
  void recover(MThreadRecoverer& recoverer, MThread& into, uint64_t ownerId) {
    // Must come before phase 1, which skips rows whose owner id is not registered.
    recoverer.addInstance(ownerId, &into);
    holder->recoverObjectsImpl(recoverer);
    target->recoverObjectsImpl(recoverer);
    holder->recoverPhase2(recoverer);
    target->recoverPhase2(recoverer);
  }

  static int serial;
  SnapshotStore store;
  std::vector<ZavuvivivuEventType*> types;
  ZavuvivivuEventType* target = nullptr;
  ZavuvivivuEventType* holder = nullptr;
};

int PersistentEventTest::serial = 0;

TEST_F(PersistentEventTest, TableHasBookkeepingColumnsThenOneColumnPerField) {
  ASSERT_NE(holder->table, nullptr);
  const Schema& schema = holder->table->getSchema();
  EXPECT_EQ(schema.getName(), holder->getFullName());
  EXPECT_EQ(schema.getHeaderType(), persistence::OBJECT_HEADER);
  // Drops the header columns, leaving the bookkeeping columns and the fields.
  const std::vector<std::string> names(schema.getNames().begin() + schema.headerCount(), schema.getNames().end());
  EXPECT_EQ(names, (std::vector<std::string>{"+timestamp", "+isExternal", "i", "s", "t", "f"}));
  const std::vector<persistence::TypeDisc> kinds(schema.userTypes(), schema.userTypes() + schema.userColumnCount());
  EXPECT_EQ(kinds,
            (std::vector<persistence::TypeDisc>{persistence::FLOAT, persistence::BOOLEAN, persistence::INTEGER,
                                                persistence::STRING, persistence::REFERENCE, persistence::FLOAT}));
  // A table created for the first time has no older rows to fill in, so no field counts as added.
  EXPECT_TRUE(holder->getUpgradeAddedFields().empty());
}

TEST_F(PersistentEventTest, SnapshotWritesTheRowOfANewEventOnce) {
  Instance owner;
  PersistentEvent* e = holderOf(&owner.instance, 42, "hi");
  e->setTime(12.5);
  e->setTransType(ZavuvivivuEvent::kExternal);
  // The event was marked at creation; no call to mutating() was needed.
  EXPECT_TRUE(e->isDirty()) << "a new event waits for its first row";
  store.snapshot({&owner.instance});
  EXPECT_FALSE(e->isDirty());

  auto rows = store.rows(holder->getFullName());
  const TypedValuesImpl<8, 3>* row = rowOf(rows, e->getObjId());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((*row)[0].u, owner.instance.getObjId());
  EXPECT_EQ((*row)[kTime].f, 12.5);
  EXPECT_EQ((*row)[kExternal].u & 1, 1u);
  EXPECT_EQ((*row)[kField0].i, 42);
  EXPECT_STREQ((*row)[kField0 + 1].s, "hi");
  // A reference is stored as the object id of the target event, not as its contents.
  EXPECT_EQ((*row)[kField0 + 2].u, dynamic_cast<PersistentEvent*>(e->slot(2).o)->getObjId());
  EXPECT_EQ((*row)[kField0 + 3].f, 2.5);
  // The returned number counts the rows written, and a clean event adds none.
  EXPECT_EQ(store.snapshot({&owner.instance}), 0u) << "nothing changed since";
}

TEST_F(PersistentEventTest, ChangesMarkTheEventOnceAndRewriteItsRow) {
  Instance owner;
  PersistentEvent* e = holderOf(&owner.instance, 1, "a");
  store.snapshot({&owner.instance});
  // The snapshot above left the event clean, so this call is what marks it. mutating() comes
  // before the slot changes in both of its forms.
  e->mutating(&owner.instance);
  e->slot(0) = ZavuvivivuValue::fromInt(2);
  e->mutating(ZavuvivivuValue::fromObject(e), &owner.instance, ZavuvivivuValue::fromInt(3));
  e->slot(0) = ZavuvivivuValue::fromInt(3);
  EXPECT_TRUE(e->isDirty());
  ASSERT_NE(owner.instance.getContainerState(), nullptr);
  // The second change finds the event already dirty and must not register it again, or its row
  // would be written twice.
  EXPECT_EQ(owner.instance.getContainerState()->dirty.size(), 1u) << "two changes, one registration";
  EXPECT_EQ(store.snapshot({&owner.instance}), 1u) << "one row written";
  auto rows = store.rows(holder->getFullName());
  ASSERT_NE(rowOf(rows, e->getObjId()), nullptr);
  EXPECT_EQ((*rowOf(rows, e->getObjId()))[kField0].i, 3);
  // With a null owner the event is not marked, so it stays clean and no snapshot would pick it up.
  e->mutating(nullptr);
  EXPECT_FALSE(e->isDirty()) << "without owner there is nobody to tell";
}

TEST_F(PersistentEventTest, EventWithoutOwnerRemovesItsRowAsItDies) {
  CorrObjBaseConstructorArgs args(nullptr);
  // Without an instance to take the setting from, persistence has to be asked for explicitly.
  args.persistent = true;
  auto* e = dynamic_cast<PersistentEvent*>(ZavuvivivuEvent::factory(target, args));
  ASSERT_NE(e, nullptr);
  e->slot(0) = ZavuvivivuValue::fromInt(5);
  // No instance lists this event as dirty, and the snapshot below is given none, so the row is put
  // into the table by hand.
  e->persistImpl();
  store.snapshot({});
  auto rows = store.rows(target->getFullName());
  ASSERT_NE(rowOf(rows, e->getObjId()), nullptr);
  EXPECT_EQ((*rowOf(rows, e->getObjId()))[0].u, 0u) << "owner id 0: no instance";
  // Read before deepDelete(), after which the event must not be touched.
  const uint64_t id = e->getObjId();
  e->deepDelete();
  // The removal reaches the store with this snapshot, again without an instance being passed.
  store.snapshot({});
  rows = store.rows(target->getFullName());
  EXPECT_EQ(rowOf(rows, id), nullptr);
}

TEST_F(PersistentEventTest, RecoveryMakesEveryEventBeforeResolvingReferences) {
  Instance owner;
  PersistentEvent* e = holderOf(&owner.instance, 42, "hi");
  e->setTime(3.0);
  // Being enqueued is a passing state: the row keeps only whether the event is external, so this
  // comes back as kExternal.
  e->setTransType(ZavuvivivuEvent::kEnqueued);
  const uint64_t id = e->getObjId();
  const uint64_t targetId = dynamic_cast<PersistentEvent*>(e->slot(2).o)->getObjId();
  Instance stranger;  // rows of an instance nobody recovers
  const uint64_t strangers = holderOf(&stranger.instance, 9, "no")->getObjId();
  store.snapshot({&owner.instance, &stranger.instance});

  Instance recovered;
  MThreadRecoverer recoverer;
  // The holder goes through phase 1 before the target exists, so its reference can be resolved
  // only in phase 2.
  recover(recoverer, recovered.instance, owner.instance.getObjId());
  auto* back = dynamic_cast<PersistentEvent*>(recoverer.find(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getOwner(), &recovered.instance);
  EXPECT_EQ(back->slot(0).i, 42);
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(back->slot(1).o)->v_getText(), "hi");
  // The slot must point at the very object recovered for the target, not at a second copy.
  EXPECT_EQ(back->slot(2).o, dynamic_cast<ZavuvivivuObjectBase*>(recoverer.find(targetId)));
  EXPECT_EQ(static_cast<ZavuvivivuEvent*>(back->slot(2).o)->slot(0).i, 7);
  EXPECT_EQ(back->slot(3).f, 2.5);
  EXPECT_EQ(back->getTime(), 3.0);
  EXPECT_EQ(back->getTransType(), ZavuvivivuEvent::kExternal) << "external, and a recovered event is not enqueued";
  EXPECT_EQ(recoverer.find(strangers), nullptr) << "the stranger's rows were skipped";
  EXPECT_FALSE(back->isDirty());
  // Resolving references in phase 2 must not count as a change to the event.
  EXPECT_EQ(store.snapshot({&recovered.instance}), 0u) << "recovery writes nothing";
}

TEST_F(PersistentEventTest, EnqueuedToIsStoredAsNotExternal) {
  Instance owner;
  PersistentEvent* e = holderOf(&owner.instance, 1, "x");
  // The counterpart of kEnqueued: this state is stored as 0 and comes back as kRouted.
  e->setTransType(ZavuvivivuEvent::kEnqueuedTo);
  const uint64_t id = e->getObjId();
  store.snapshot({&owner.instance});
  auto rows = store.rows(holder->getFullName());
  EXPECT_EQ((*rowOf(rows, id))[kExternal].u & 1, 0u) << "enqueued-to is not external";

  Instance recovered;
  MThreadRecoverer recoverer;
  recover(recoverer, recovered.instance, owner.instance.getObjId());
  auto* back = dynamic_cast<PersistentEvent*>(recoverer.find(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getTransType(), ZavuvivivuEvent::kRouted) << "not external, and a recovered event is not enqueued";
}

// The monitor is the parent of other hidden types too (the keys of its
// stream queries): in either order of recovery, only the globals become
// the instance's top-level object.
TEST_F(PersistentEventTest, GlobalsOfTheOwnersMonitorBecomeItsTopLevelObject) {
  Monitor* monitor;
  ZavuvivivuEventType* globals;
  ZavuvivivuEventType* keys;
  {
    // The lock covers building the types only and is released before the store changes state.
    NameStore::Locker locked;
    const std::string name = "petest.M" + std::to_string(serial);
    monitor = new Monitor(name.c_str());
    monitor->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    monitor->activate();
    globals = monitor->getGlobalsType();
    // A second type with the same monitor as parent. Recovery must not take its event for the
    // globals.
    keys = new ZavuvivivuEventType(name + ":groupkeys", monitor, true);
    keys->addMember(new ZavuvivivuMember("key0", ZavuvivivuType::stringType));
    keys->activate();
  }
  store->setState(persistence::PersistInterface::RUNNING);
  ASSERT_NE(globals->table, nullptr);
  ASSERT_NE(keys->table, nullptr);
  // Kept outside the block, because the owner is gone by the time its rows are recovered.
  uint64_t ownerId = 0;
  {
    Instance owner(monitor);
    ownerId = owner.instance.getObjId();
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&owner.instance);
    ZavuvivivuEvent* g = ZavuvivivuEvent::factory(globals, args);
    g->slot(0) = ZavuvivivuValue::fromInt(11);
    ZavuvivivuEvent* key = ZavuvivivuEvent::factory(keys, args);
    key->slot(0) = ZavuvivivuValue::fromObject(ZavuvivivuString::create("A", args, false));
    // An event of an ordinary type for the same owner, which must not become the top-level object
    // either.
    ZavuvivivuEvent::factory(holder, args);
    store.snapshot({&owner.instance});
  }
  // Each round recovers the same stored rows into a new instance with a new recoverer, so nothing
  // carries over from the first order to the second.
  for (const bool keysFirst : {true, false}) {
    SCOPED_TRACE(keysFirst ? "keys first" : "globals first");
    Instance recovered(monitor);
    MThreadRecoverer recoverer;
    recover(recoverer, recovered.instance, ownerId);
    std::vector<ZavuvivivuEventType*> order{keys, globals};
    if (!keysFirst) std::swap(order[0], order[1]);
    for (ZavuvivivuEventType* type : order) type->recoverObjectsImpl(recoverer);
    // Phase 2 starts only after both types have finished phase 1.
    for (ZavuvivivuEventType* type : order) type->recoverPhase2(recoverer);
    ZavuvivivuEvent* top = recovered.instance.getTopLevelObject();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getType(), globals);
    // The value 11 shows that the top-level object is the recovered globals event and not an empty
    // one.
    EXPECT_EQ(top->slot(0).i, 11);
  }
  // The recovered instances that use the monitor went out of scope with the loop.
  NameStore::Locker locked;
  delete monitor;
}

// The stored table of an older definition: the type's name, the
// bookkeeping columns and field "a" only, with one row.
void storeOldTable(SnapshotStore& store, const std::string& name, uint64_t ownerId, uint64_t id) {
  // Must be written before the new type is made, since the type finds this table by name when it
  // opens its own. The store is left in the recovering state, so callers switch it back to
  // running.
  Schema old(name, persistence::OBJECT_HEADER);
  old.addUserColumn("+timestamp", persistence::FLOAT);
  old.addUserColumn("+isExternal", persistence::BOOLEAN);
  old.addUserColumn("a", persistence::INTEGER);
  auto table = store->openTable<ObjectHeader>(old, {}, false);
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  // One cell is reused for the three columns. Each value is set through the member that fits the
  // column type just before it is copied into the row.
  CellValue cell;
  cell.f = 4.0;
  row.setValue(0, persistence::FLOAT, cell);
  cell.u = 1;
  row.setValue(1, persistence::BOOLEAN, cell);
  cell.i = 17;
  row.setValue(2, persistence::INTEGER, cell);
  // The header carries the owner id and the object id; an owner id of 0 means no instance.
  ObjectHeader header(ownerId, id);
  table->updateRow(header, std::move(row));
  // Writes the row although no instance is passed, as it was put into the table directly.
  store.snapshot({});
  // Stored tables are upgraded as the engine recovers, when it opens them
  // again after a restart.
  store->setState(persistence::PersistInterface::RECOVERING);
}

TEST_F(PersistentEventTest, FieldsGainedSinceTheRowWasWrittenTakeTheirDefaults) {
  const std::string name = "PETestGrown" + std::to_string(serial);
  Instance recovered;
  // Drawn from the shared counter, so it cannot clash with the ids of the instance or of events
  // made later.
  const uint64_t id = Context::nextObjId.fetch_add(1);
  storeOldTable(store, name, recovered.instance.getObjId(), id);

  // Opening the table here adds the columns for s and n to the stored one.
  ZavuvivivuEventType* grown =
      make(name,
           {{"a", ZavuvivivuType::integerType}, {"s", ZavuvivivuType::stringType}, {"n", ZavuvivivuType::integerType}});
  // These are field indexes, not column positions: a is 0 and was stored, while s (1) and n (2)
  // are new.
  EXPECT_EQ(grown->getUpgradeAddedFields(), (std::set<uint32_t>{1, 2}));
  MThreadRecoverer recoverer;
  // The old row was stored under this instance's own id, so the instance is registered as its own
  // successor.
  recoverer.addInstance(recovered.instance.getObjId(), &recovered.instance);
  grown->recoverObjectsImpl(recoverer);
  grown->recoverPhase2(recoverer);
  auto* back = dynamic_cast<PersistentEvent*>(recoverer.find(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->slot(0).i, 17);
  // Code that reads the text of a string slot would otherwise meet a null object.
  ASSERT_NE(back->slot(1).o, nullptr) << "a string field holds the empty string, not null";
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(back->slot(1).o)->v_getText(), "");
  EXPECT_EQ(back->slot(2).i, 0);
  // The time comes from the stored +timestamp cell, so the upgrade kept the old columns.
  EXPECT_EQ(back->getTime(), 4.0);
  EXPECT_TRUE(back->isDirty()) << "the upgraded row is written at the next snapshot";
  // Back to normal running before the snapshot that writes the upgraded row.
  store->setState(persistence::PersistInterface::RUNNING);

  EXPECT_EQ(store.snapshot({&recovered.instance}), 1u);
  auto rows = store.rows(name);
  const TypedValuesImpl<8, 3>* row = rowOf(rows, id);
  ASSERT_NE(row, nullptr);
  // Two header cells, two bookkeeping cells and three fields make seven.
  ASSERT_EQ(row->size(), kField0 + 3);
  EXPECT_EQ((*row)[kField0].i, 17);
  EXPECT_STREQ((*row)[kField0 + 1].s, "");
}

TEST_F(PersistentEventTest, GlobalsStoredUnderTheOlderNameAreRenamed) {
  const std::string monitorName = "petest.Renamed" + std::to_string(serial);
  const uint64_t id = Context::nextObjId.fetch_add(1);
  // Stores the row under the older table name with owner id 0. No instance is recovered here; the
  // test looks only at which table holds the row.
  storeOldTable(store, monitorName + "." + "::top::", 0, id);
  Monitor* monitor;
  ZavuvivivuEventType* globals;
  {
    NameStore::Locker locked;
    monitor = new Monitor(monitorName.c_str());
    monitor->addMember(new ZavuvivivuMember("a", ZavuvivivuType::integerType));
    // Creating the globals type is what finds the old table and moves it to the new name.
    globals = new ZavuvivivuEventType(monitor);
  }
  store->setState(persistence::PersistInterface::RUNNING);
  ASSERT_NE(globals->table, nullptr);
  EXPECT_TRUE(store.rows(monitorName + ".::top::").empty()) << "the old name is gone";
  auto rows = store.rows(globals->getFullName());
  ASSERT_NE(rowOf(rows, id), nullptr) << "its rows moved with it";
  // The value 17 written by storeOldTable shows that the row's contents survived the renaming.
  EXPECT_EQ((*rowOf(rows, id))[kField0].i, 17);
  NameStore::Locker locked;
  delete monitor;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
