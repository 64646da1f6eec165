/*
 * Checks how an expiry tells the nodes that hold interests in it, and how the record of those
 * interests comes through walks, collections and persistence. In the first part, reallyExpire
 * hands interests over to their nodes, which are activated and run in the next pass of the
 * network. The second part uses nodes that log to one shared vector, so that the order of walks
 * and the outcome of copying can be read off as tags. The last part adds a query and a window
 * table, where a record carries an ordinal and takes its row away when discarded.
 */
#include "streams/network/Expiry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "types/Monitor.h"
#include "persistence/PersistInterface.h"
#include "platform/Pile.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "streams/persistence/PersistentQueryImpl.h"
#include "testsupport/CollectionState.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestNode.h"
#include "testsupport/TemporaryPersistence.h"
#include "execution/GCState.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// Nodes A, N and B (made in that order), each with one interest on one
// item, registered in that order.
class ExpiryTest : public ::testing::Test {
 protected:
  ExpiryTest() {
    // The expiry links raw pointers, so the fixture's vectors stay the owners. Node and interest
    // share an index, which told() relies on when it compares each expired interest with
    // interests[i].
    for (const char* name : {"A", "N", "B"}) {
      nodes.push_back(std::make_unique<StreamTestNode>(*harness.network, StreamTestNode::records(runs, name)));
      interests.push_back(std::make_unique<Expiry::Interest>());
      interests.back()->node = nodes.back().get();
      expiry.addInterest(interests.back().get());
    }
  }

  // The names of the nodes told, in the order they were told, from each
  // node's expired list; then the pass that runs the activated ones.
  std::vector<std::string> told() {
    // Two separate records are compared: names comes from the nodes' expired lists, runs from what
    // the network really ran. A node told but not activated, or activated but not told, makes them
    // differ, and so does a different order.
    std::vector<std::string> names;
    const char* const byIndex[] = {"A", "N", "B"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (Expiry::Interest* e = nodes[i]->takeExpired(); e != nullptr; e = e->next) {
        EXPECT_EQ(interests[i].get(), e);
        names.push_back(byIndex[i]);
      }
    }
    EXPECT_TRUE(harness.network->run(*harness.instance, NAN).isDone());
    EXPECT_EQ(names, runs) << "exactly the nodes told are activated";
    return names;
  }

  // Declared first and so destroyed last, since the nodes are built on its network; runs likewise
  // outlives the nodes that record into it.
  StreamNetworkHarness harness{"expiryM"};
  std::vector<std::string> runs;
  std::vector<std::unique_ptr<StreamTestNode>> nodes;
  std::vector<std::unique_ptr<Expiry::Interest>> interests;
  Expiry expiry;
};

TEST_F(ExpiryTest, WithoutCallerEveryInterestedNodeIsToldInRegistrationOrder) {
  expiry.reallyExpire(*harness.network, nullptr);
  EXPECT_EQ((std::vector<std::string>{"A", "N", "B"}), told());
  EXPECT_EQ(nullptr, expiry.interests());
}

TEST_F(ExpiryTest, ACallerTellsOnlyTheNodesAfterItsOwnInterest) {
  // N is the second of three. The interests of A and N are dropped untold, and only B's, which
  // follows the caller's, is handed over.
  expiry.reallyExpire(*harness.network, nodes[1].get());
  EXPECT_EQ((std::vector<std::string>{"B"}), told());
  EXPECT_EQ(nullptr, expiry.interests());
  EXPECT_EQ(nullptr, interests[0]->next) << "dropped interests are unlinked";
}

TEST_F(ExpiryTest, ACallerWithoutAnInterestTellsNoNode) {
  // With no interest of the caller in the list there is no point from which telling could start,
  // so A, N and B are all passed over. The stranger records into the same runs, so told() would
  // also notice if the caller itself were activated.
  StreamTestNode stranger(*harness.network, StreamTestNode::records(runs, "stranger"));
  expiry.reallyExpire(*harness.network, &stranger);
  EXPECT_TRUE(told().empty());
}

TEST_F(ExpiryTest, TheListTakesNewInterestsAfterExpiring) {
  // B holds the last interest, so nobody is told and the whole list is dropped. The next interest
  // must then become the head; an end pointer left on B's old interest would append it to a chain
  // the expiry no longer reaches.
  expiry.reallyExpire(*harness.network, nodes[2].get());
  Expiry::Interest again;
  again.node = nodes[0].get();
  expiry.addInterest(&again);
  EXPECT_EQ(&again, expiry.interests());
  EXPECT_EQ(nullptr, again.next);
}

TEST_F(ExpiryTest, ANodeKeepsItsExpiredInterestsInExpiryOrder) {
  // Two expiries share node A. Its second expired interest must be linked behind the first and not
  // replace it, so the node finds both in one list through next.
  Expiry second;
  Expiry::Interest later;
  later.node = nodes[0].get();
  second.addInterest(&later);
  expiry.reallyExpire(*harness.network, nullptr);
  second.reallyExpire(*harness.network, nullptr);
  Expiry::Interest* first = nodes[0]->takeExpired();
  ASSERT_EQ(interests[0].get(), first);
  EXPECT_EQ(&later, first->next);
  EXPECT_EQ(nullptr, nodes[0]->takeExpired()) << "taken lists are empty";
}


// --- records, their walks and their collection ---

// An interest with a tag, as a node kind with interests hangs them.
struct TaggedInterest : Expiry::Interest {
  // Identifies an interest across a collection, where its address changes but its tag is copied
  // along.
  int tag = 0;
};

// A node kind with tagged interests: it logs the walks and discards that
// reach its interests, and copies them in a collection unless told to
// drop them.
class InterestedNode : public NodeScaffold<InterestedNode, Node, TaggedInterest> {
 public:
  InterestedNode(Network& network, std::vector<std::string>& log, std::string name, bool keeps = true)
      : NodeScaffold(network.takeOrdinal()), log_(log), name_(std::move(name)), keeps_(keeps) {}

  unsigned getTypeDiscriminant() const override { return kUnique; }
  Result<void> run(MThread&, Network&) override { return {}; }
  // The downcast holds because the interests hung on these nodes come from interest() below, which
  // makes nothing but TaggedInterest.
  void discard(Expiry::Interest* interest) override {
    log_.push_back(name_ + " discards " + std::to_string(static_cast<TaggedInterest*>(interest)->tag));
  }

  template <class Visitor>
  void visitInterestImpl(TaggedInterest* interest, Visitor&) {
    log_.push_back(name_ + " visited " + std::to_string(interest->tag));
  }
  Expiry::Interest* copyAndMarkInterestImpl(TaggedInterest* interest, visitors::Mark<>& mark) {
    // Returning null tells the collection that this interest has no copy, and it is left out of
    // the new record's list.
    if (!keeps_) return nullptr;
    auto* copy = new (mark.state.newPile->get(sizeof(TaggedInterest))) TaggedInterest(*interest);
    // The copy constructor also took over next, which still points to an interest of the old
    // record. Clearing it leaves the linking of the new list to the expiry's own copying.
    copy->next = nullptr;
    return copy;
  }

  // A new interest of this node with tag, from pile.
  TaggedInterest* interest(Pile& pile, int tag) {
    // The memory belongs to the pile, so nobody deletes the interest. The node is set before the
    // interest is handed out because walks, copies and discards reach this class through it.
    auto* made = new (pile.get(sizeof(TaggedInterest))) TaggedInterest();
    made->node = this;
    made->tag = tag;
    return made;
  }

 private:
  // Held by reference so that several nodes write to one vector, which shows the order between
  // nodes and not just within one.
  std::vector<std::string>& log_;
  std::string name_;
  bool keeps_;
};

// The tags of expiry's interests, oldest first.
std::vector<int> tagsOf(const Expiry* expiry) {
  std::vector<int> tags;
  // Works only for lists made up of TaggedInterest, as the cast is unchecked.
  for (Expiry::Interest* i = expiry->interests(); i != nullptr; i = i->next) tags.push_back(static_cast<TaggedInterest*>(i)->tag);
  return tags;
}

using Collection = testsupport::CollectionState;

class ExpiryRecordTest : public ::testing::Test {
 protected:
  StreamNetworkHarness harness{"expiryRecordM"};
  MThread& instance = *harness.instance;
  // Must precede a and b, which keep a reference to it.
  std::vector<std::string> log;
  InterestedNode a{*harness.network, log, "a"};
  InterestedNode b{*harness.network, log, "b"};
};

TEST_F(ExpiryRecordTest, APlainInstanceMakesRecordsWithoutInterests) {
  Expiry* expiry = Expiry::make(instance, nullptr);
  ASSERT_NE(nullptr, expiry);
  EXPECT_EQ(nullptr, expiry->interests());
  EXPECT_EQ(0u, expiry->markWord());
}

TEST_F(ExpiryRecordTest, TheWalksReachEveryInterestOldestFirstOncePerWalk) {
  Expiry* expiry = Expiry::make(instance, nullptr);
  // Node b is registered first although a was constructed first, so the expected log can only come
  // from the order of the list.
  expiry->addInterest(b.interest(*instance.getPile(), 1));
  expiry->addInterest(a.interest(*instance.getPile(), 2));
  std::vector<ZavuvivivuValue> objects;
  const std::string context;
  visitors::ObjectRecovery recovery{objects, context};
  expiry->applyVisitor(recovery);
  // The first walk set the mark word to 1, and this second one stops there, which is why each node
  // is logged once. The log is compared before the reset walk, so visits of that walk do not
  // matter.
  expiry->applyVisitor(recovery);
  EXPECT_EQ((std::vector<std::string>{"b visited 1", "a visited 2"}), log);
  EXPECT_EQ(1u, expiry->markWord());
  visitors::SetIndexRecursively reset{0};
  expiry->applyVisitor(reset);
  EXPECT_EQ(0u, expiry->markWord()) << "the index-0 walk puts the record at rest";
}

TEST_F(ExpiryRecordTest, ACollectionCopiesARecordOnceForEverySlotThatHoldsIt) {
  Expiry* expiry = Expiry::make(instance, nullptr);
  expiry->addInterest(a.interest(*instance.getPile(), 1));
  expiry->addInterest(b.interest(*instance.getPile(), 2));
  // Three slots: two with the same record and one null. Visiting replaces a slot's pointer with
  // the copy's address; the second visit must find the copy made by the first, or the two items
  // would part ways and later interests would reach just one of them.
  Expiry* first = expiry;
  Expiry* second = expiry;
  Expiry* none = nullptr;
  Collection gc(instance);
  Expiry::visit(first, gc.mark);
  Expiry::visit(second, gc.mark);
  Expiry::visit(none, gc.mark);
  EXPECT_NE(expiry, first);
  EXPECT_EQ(first, second) << "items sharing an expiry share its copy";
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ((std::vector<int>{1, 2}), tagsOf(first));
  EXPECT_EQ(nullptr, expiry->interests()) << "the old record is left empty";
  // The copy starts at rest, so the next walk is not stopped by a mark carried over from the old
  // record.
  EXPECT_EQ(0u, first->markWord());
}

TEST_F(ExpiryRecordTest, AnInterestItsNodeDoesNotKeepIsDroppedFromTheCopy) {
  // The dropped interest sits in the middle, so the copy has to link 1 directly to 3.
  InterestedNode dropper(*harness.network, log, "dropper", false);
  Expiry* expiry = Expiry::make(instance, nullptr);
  expiry->addInterest(a.interest(*instance.getPile(), 1));
  expiry->addInterest(dropper.interest(*instance.getPile(), 2));
  expiry->addInterest(b.interest(*instance.getPile(), 3));
  Collection gc(instance);
  Expiry::visit(expiry, gc.mark);
  EXPECT_EQ((std::vector<int>{1, 3}), tagsOf(expiry));
  // Taken from the new pile, as the slot now refers to the copy made there. If the copy's end
  // pointer were still on an interest of the old record, 4 would not show up in the list.
  expiry->addInterest(a.interest(gc.pile, 4));
  EXPECT_EQ((std::vector<int>{1, 3, 4}), tagsOf(expiry)) << "the copy's list appends after its last interest";
}

// A one-pass walk leaves the word at 1 until the reset walk; a collection
// in between must not take it for a copy's address.
TEST_F(ExpiryRecordTest, AVisitedFlagIsNoCopyToACollection) {
  Expiry* expiry = Expiry::make(instance, nullptr);
  expiry->addInterest(a.interest(*instance.getPile(), 1));
  std::vector<ZavuvivivuValue> objects;
  const std::string context;
  visitors::ObjectRecovery recovery{objects, context};
  expiry->applyVisitor(recovery);
  ASSERT_EQ(1u, expiry->markWord());
  Expiry* slot = expiry;
  Collection gc(instance);
  Expiry::visit(slot, gc.mark);
  // A flag taken for an address would put pointer 1 into the slot. The assertion ends the test at
  // that point, before tagsOf would follow it.
  ASSERT_NE(reinterpret_cast<Expiry*>(1), slot);
  EXPECT_NE(expiry, slot);
  EXPECT_EQ((std::vector<int>{1}), tagsOf(slot));
}

TEST_F(ExpiryRecordTest, DiscardInAPlainInstanceDoesNothing) {
  Expiry* expiry = Expiry::make(instance, nullptr);
  expiry->addInterest(a.interest(*instance.getPile(), 1));
  // No query and no input are passed. The interest must stay in the list and its node must not
  // hear of it, in contrast to the persistent record further down.
  expiry->discard(&instance, nullptr, nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ((std::vector<int>{1}), tagsOf(expiry));
}

// --- persistent records ---

// A persistent instance with one query over an input whose window table
// lives in a temporary store.
class PersistentExpiryTest : public ::testing::Test {
 protected:
  PersistentExpiryTest() {
    // Held until the constructor ends, while the monitor and the query are set up.
    NameStore::Locker locked;
    monitor = new Monitor("persistentExpiryM");
    // The last argument makes the instance persistent; the query below is created for it.
    instance = std::make_unique<MThread>(monitor, &context, true);
    persistence::Schema schema("expiryWindow", persistence::STREAMS_ITEM_HEADER);
    // The input has to exist before its window table can be put in place, and the query is created
    // last, from a definition that is already complete.
    definition.inputs.setCount(1);
    definition.inputs[0].persistData.emplace().windowTable =
        store->openTable<persistence::StreamsItemHeader>(schema, {}, false);
    PersistentQueryImpl<NonJoinedQuery>::Spec spec;
    spec.instance = instance.get();
    spec.definition = &definition;
    query = PersistentQueryImpl<NonJoinedQuery>::create(spec);
  }
  ~PersistentExpiryTest() override {
    // The order matters: the query goes first, since it was created for the instance and the
    // definition, then the nodes' network, then the instance. The monitor is a raw pointer the
    // instance was built on, so it can be deleted only after that, under the name store's lock.
    query = Owner::Ref();
    harness.reset();
    instance.reset();
    NameStore::Locker locked;
    delete monitor;
  }

  // The downcast relies on the query being passed: with it, make yields the record kind that has
  // an ordinal.
  PersistentExpiry* make() { return static_cast<PersistentExpiry*>(Expiry::make(*instance, query)); }
  // Writes the window row of ordinal and commits it.
  void writeRow(uint64_t ordinal) {
    // The key pairs the query's object id with the ordinal, so items of different queries could
    // share one table.
    persistence::StreamsItemHeader key(query->persistentQuery()->getObjId(), ordinal);
    definition.inputs[0].persistData->windowTable->updateRow(key, persistence::TypedValuesImpl<8, 1>({}));
    store.snapshotAndCommit();
  }
  size_t rows() {
    // Committing first makes removals that are still pending show in the count.
    store.snapshotAndCommit();
    return store.rows("expiryWindow").size();
  }

  // Declared ahead of the definition, and so destroyed after it, because the window table in there
  // was opened from this store.
  testsupport::TemporaryPersistence store;
  Context context{"persistentExpiryContext"};
  Monitor* monitor = nullptr;
  std::unique_ptr<MThread> instance;
  StreamQueryDefinition definition;
  Owner::Ref query;
  std::vector<std::string> log;
  // A pointer, so that the destructor can end this network before the instance.
  std::unique_ptr<StreamNetworkHarness> harness = std::make_unique<StreamNetworkHarness>("persistentExpiryNodes");
};

TEST_F(PersistentExpiryTest, ItemsOfAQueryAreNumberedInAdmissionOrder) {
  EXPECT_EQ(0u, make()->ordinal);
  EXPECT_EQ(1u, make()->ordinal);
  EXPECT_EQ(2u, make()->ordinal);
  EXPECT_EQ(3u, query->persistentQuery()->nextItemOrdinal());
}

TEST_F(PersistentExpiryTest, DepersistRemovesTheRowOnlyOfAnItemThatMayHaveBeenWritten) {
  PersistentExpiry* written = make();
  PersistentExpiry* later = make();
  writeRow(written->ordinal);
  writeRow(later->ordinal);
  ASSERT_EQ(2u, rows());
  // Both rows exist, but the query claims that ordinal 0 was the last one written. For ordinal 1
  // the removal is therefore skipped and two rows stay; ordinal 0 is not above the limit, so its
  // row goes.
  query->persistentQuery()->setLastWrittenItemOrdinal(written->ordinal);
  later->depersist(query, &definition.inputs[0]);
  EXPECT_EQ(2u, rows()) << "an item admitted after the last write has no row";
  written->depersist(query, &definition.inputs[0]);
  ASSERT_EQ(1u, rows());
  // Index 1 is the second part of the key, the ordinal, so the row left over is that of the later
  // item.
  EXPECT_EQ(later->ordinal, store.rows("expiryWindow")[0][1].u);
}

TEST_F(PersistentExpiryTest, DiscardTellsEveryNodeThenRemovesTheRow) {
  InterestedNode a(*harness->network, log, "a");
  InterestedNode b(*harness->network, log, "b");
  PersistentExpiry* expiry = make();
  expiry->addInterest(a.interest(*instance->getPile(), 1));
  expiry->addInterest(b.interest(*instance->getPile(), 2));
  writeRow(expiry->ordinal);
  // No last written ordinal was set here, and the row of item 0 must go all the same.
  expiry->discard(instance.get(), query, &definition.inputs[0]);
  EXPECT_EQ((std::vector<std::string>{"a discards 1", "b discards 2"}), log);
  EXPECT_EQ(nullptr, expiry->interests());
  EXPECT_EQ(0u, rows());
}

TEST_F(PersistentExpiryTest, ACollectedCopyKeepsItsOrdinal) {
  // Uses up ordinal 0, so that the record under test has 1 and a copy that lost its number could
  // not pass by being zero.
  make();
  Expiry* slot = make();
  Collection gc(*instance);
  Expiry::visit(slot, gc.mark);
  EXPECT_EQ(1u, static_cast<PersistentExpiry*>(slot)->ordinal);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
