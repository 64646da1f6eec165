/*
 * Checks the persistent side of a query without joins: its dirty state, object id, item ordinals,
 * node table and row removal. The fixture builds one persistent instance and one definition, and
 * make() creates queries that share a single parameter storage. Calling persistImpl on the
 * instance plays the part of a snapshot, after which tests look at the instance's container state.
 * Each test holds its queries in local Owner::Ref objects, so they are released before the fixture
 * is torn down.
 */
#include "streams/persistence/PersistentQueryImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "execution/Context.h"
#include "runtime/ContainerState.h"
#include "streams/network/Params.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/StreamTestNode.h"
#include "types/Monitor.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RecordingReader;
using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// A persistent monitor instance that counts how often it is told that it
// became dirty.
class CountingInstance : public MThread {
 public:
  using MThread::MThread;
  // Counts and then forwards, so the base class still does its own work and the tests see real
  // dirty handling.
  void containerNowDirty() override {
    ++told;
    MThread::containerNowDirty();
  }
  int told = 0;
};

// A persistent instance, a definition with a node table of three and one
// input, and queries made over them.
class PersistentQueryTest : public ::testing::Test {
 protected:
  // The monitor is created under the name store lock. A nodeCount of 3 makes node indexes 0 to 2
  // valid, and one input makes only index 0 valid.
  PersistentQueryTest() {
    NameStore::Locker locked;
    monitor = new Monitor("persistentQueryM");
    instance = std::make_unique<CountingInstance>(monitor, &context, true);
    definition.persistData.emplace().nodeCount = 3;
    definition.inputs.setCount(1);
  }
  // The order matters: the instance was built on the monitor, so it goes first, and the monitor is
  // then deleted under the name store lock.
  ~PersistentQueryTest() override {
    harness.reset();
    instance.reset();
    NameStore::Locker locked;
    delete monitor;
  }

  using Persistent = PersistentQueryImpl<NonJoinedQuery>;

  // With id 0 the query is new and draws its own object id; a nonzero id stands for a query
  // recovered from a row.
  Persistent* make(uint64_t id = 0) {
    Persistent::Spec spec;
    spec.instance = instance.get();
    spec.definition = &definition;
    spec.location = {"p.mon", 9};
    spec.storage = storage.storage();
    spec.id = id;
    return Persistent::create(spec);
  }
  // The container state can be null, which counts as not dirty. The cast gives the base-class
  // pointer that the dirty set is searched by.
  bool inDirtySet(PersistentQuery* query) {
    persistence::ContainerState* state = instance->getContainerState();
    return state != nullptr && state->dirty.contains(static_cast<persistence::DirtyableObject*>(query));
  }

  Context context{"persistentQueryContext"};
  Monitor* monitor = nullptr;
  std::unique_ptr<CountingInstance> instance;
  StreamQueryDefinition definition;
  Params storage{Params::Spec(ActionPtr(), 0)};
  std::unique_ptr<StreamNetworkHarness> harness = std::make_unique<StreamNetworkHarness>("persistentQueryNodes");
};

TEST_F(PersistentQueryTest, ANewQueryIsDirtyWithItsInstanceUntilTheSnapshot) {
  Owner::Ref query(make());
  PersistentQuery* persistent = query->persistentQuery();
  ASSERT_NE(nullptr, persistent);
  EXPECT_NE(0u, persistent->getObjId());
  EXPECT_TRUE(persistent->isDirty());
  EXPECT_TRUE(inDirtySet(persistent));
  EXPECT_EQ(0u, persistent->nextItemOrdinal());
  EXPECT_EQ(0u, persistent->lastWrittenItemOrdinal());
  EXPECT_TRUE(persistent->dirtySubQueries().empty());
  EXPECT_EQ(instance.get(), persistent->instance());
  // One reference belongs to the fixture's Params and one to the query.
  EXPECT_EQ(2u, storage.storage()->refCount) << "the query holds the storage";
  instance->persistImpl();
  EXPECT_FALSE(persistent->isDirty());
  EXPECT_FALSE(inDirtySet(persistent));
}

TEST_F(PersistentQueryTest, ChangesMarkTheQueryAndTellTheInstanceOnce) {
  Owner::Ref query(make());
  instance->persistImpl();
  // Read after the snapshot, so notifications from creating the query don't count. Of the two
  // mutating() calls, only the one that finds the query clean adds to it.
  const int toldBefore = instance->told;
  query->mutating();
  query->mutating();
  PersistentQuery* persistent = query->persistentQuery();
  EXPECT_TRUE(persistent->isDirty());
  EXPECT_TRUE(inDirtySet(persistent));
  EXPECT_EQ(1u, instance->getContainerState()->dirty.size());
  EXPECT_EQ(toldBefore + 1, instance->told);
  EXPECT_EQ(persistent->getObjId(), persistent->getObjId() & 0x7fffffffffffffff) << "keys never carry the mark";
}

TEST_F(PersistentQueryTest, ARecoveredQueryKeepsItsIdAndStartsClean) {
  // The top bit is the mark, not part of the id: this value yields object id 77 and a clean query.
  Owner::Ref query(make(uint64_t{0x8000000000000000} | 77));
  PersistentQuery* persistent = query->persistentQuery();
  EXPECT_EQ(77u, persistent->getObjId());
  EXPECT_FALSE(persistent->isDirty());
  EXPECT_FALSE(inDirtySet(persistent));
}

TEST_F(PersistentQueryTest, ItemOrdinalsCountUpPerQuery) {
  Owner::Ref first(make());
  Owner::Ref second(make());
  PersistentQuery* a = first->persistentQuery();
  EXPECT_EQ(0u, a->takeItemOrdinal());
  EXPECT_EQ(1u, a->takeItemOrdinal());
  EXPECT_EQ(0u, second->persistentQuery()->takeItemOrdinal());
  // The other query's take in between leaves this counter alone, so it continues from 1 to 2.
  EXPECT_EQ(2u, a->takeItemOrdinal());
}

TEST_F(PersistentQueryTest, TheNodeTableAndInputsAreFilledByIndexWithinTheDefinition) {
  auto* query = make();
  Owner::Ref held(query);
  StreamTestNode node(*harness->network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); });
  RecordingReader connector;
  EXPECT_EQ(nullptr, query->node(2));
  query->setNode(2, &node);
  query->setInput(0, &connector);
  EXPECT_EQ(&node, query->node(2));
  EXPECT_EQ(&connector, query->input(0));
  EXPECT_THROW(query->setNode(3, &node), std::out_of_range);
  EXPECT_THROW(query->setInput(1, &connector), std::out_of_range);
}

TEST_F(PersistentQueryTest, AWalkReachesTheStorageOnceAndEveryNodeOfTheTable) {
  auto* query = make();
  Owner::Ref held(query);
  // A second query on the same storage, so both walks below meet it.
  Owner::Ref other(make());
  StreamTestNode a(*harness->network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); });
  StreamTestNode b(*harness->network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); });
  query->setNode(0, &a);
  // Slot 1 stays null, and the walk has to pass over it.
  query->setNode(2, &b);
  visitors::SetIndexRecursively index{4};
  query->applyVisitor(index);
  other->applyVisitor(index);
  EXPECT_EQ(4u, a.markWord());
  EXPECT_EQ(4u, b.markWord());
  EXPECT_EQ(4u, storage.storage()->mark) << "the shared storage, once";
  // Marks return to 0 before the counting visitor runs, so the 1 found afterwards comes from that
  // visit.
  visitors::SetIndexRecursively reset{0};
  query->applyVisitor(reset);
  EXPECT_EQ(0u, storage.storage()->mark);
  StreamListenerCounter counter;
  query->applyVisitor(counter);
  EXPECT_EQ(1u, query->markWord());
  EXPECT_EQ(1u, a.markWord());
}

TEST_F(PersistentQueryTest, DeletingTheQueryRecordsTheRemovalOfItsRow) {
  Owner::Ref query(make());
  PersistentQuery* persistent = query->persistentQuery();
  // The id is copied now because releasing the last reference below destroys the query, while the
  // removal is looked up by id.
  const uint64_t id = persistent->getObjId();
  instance->persistImpl();
  query = Owner::Ref();
  persistence::ContainerState* state = instance->getContainerState();
  ASSERT_NE(nullptr, state);
  EXPECT_TRUE(static_cast<bool>(state->removed.find(id)));
  EXPECT_EQ(1u, storage.storage()->refCount) << "the storage is let go";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
