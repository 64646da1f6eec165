// The Joiner: each pair bound to one join expiry with an item order; the
// joined item expires with the first of its sources and only once; a
// collection keeps only joined items that a later node holds; a restart
// replays the joined items a later node held.
#include "streams/joins/Joiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <deque>
#include <vector>

#include "streams/network/FlowWriter.h"
#include "streams/tests/QueryProgramRun.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/OneInOneOut.h"
#include "testsupport/CollectionState.h"
#include "testsupport/StreamNodeHarness.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Values = std::vector<int64_t>;

// A Joiner of a two-input query, reading pairs whose items carry their own
// records (kept by the fixture, or none for the values in bare).
class JoinerFixture : public testsupport::StreamNodeHarness<Joiner> {
 public:
  JoinerFixture() : StreamNodeHarness(2) { build(); }
  Result<void> pairs(const Values& values, const std::vector<bool>& bare = {}) {
    {
      Flow::NodeToFlow::Writer out(writer, network);
      for (size_t k = 0; k < values.size(); ++k) {
        sources.emplace_back();
        const bool without = k < bare.size() && bare[k];
        out.append(ZavuvivivuValue::fromInt(values[k]), without ? nullptr : &sources.back());
      }
    }
    return network.run(instance, NAN);
  }
  JoinExpiry* joinedOf(size_t k) { return static_cast<JoinExpiry*>(sink->items[k].expiry); }

  std::deque<Expiry> sources;
};

TEST(JoinerTest, EachPairIsWrittenAgainWithOneJoinExpiryAndTheNextItemOrder) {
  JoinerFixture f;
  EXPECT_EQ(19u, f.node->getTypeDiscriminant());
  EXPECT_EQ(2u, f.node->joinWidth());
  ASSERT_TRUE(f.pairs({1, 21}).isDone());
  ASSERT_TRUE(f.pairs({2, 22, 3, 23}).isDone());
  EXPECT_EQ((Values{1, 21, 2, 22, 3, 23}), f.values());
  for (size_t k = 0; k < 6; k += 2) {
    SCOPED_TRACE(k);
    ASSERT_NE(nullptr, f.joinedOf(k));
    EXPECT_EQ(f.joinedOf(k), f.joinedOf(k + 1)) << "one record per pair";
    EXPECT_EQ(k / 2, f.joinedOf(k)->itemOrder);
    EXPECT_FALSE(f.joinedOf(k)->persisted);
    for (size_t side : {k, k + 1}) {
      auto* interest = static_cast<JoinExpiry::Interest*>(f.sources[side].interests());
      ASSERT_NE(nullptr, interest) << "each source feeds the joined item";
      EXPECT_EQ(f.node, interest->node);
      EXPECT_EQ(f.joinedOf(k), interest->joinExpiry);
    }
  }
  EXPECT_EQ(3u, f.node->nextItemOrder());
}

TEST(JoinerTest, AJoinedItemExpiresWithTheFirstOfItsSourcesAndOnlyOnce) {
  struct Case {
    const char* name;
    size_t first;
  };
  const Case cases[] = {{"left leaves first", 0}, {"right leaves first", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JoinerFixture f;
    ASSERT_TRUE(f.pairs({1, 21}).isDone());
    f.sources[c.first].reallyExpire(f.network, nullptr);
    ASSERT_TRUE(f.pairs({}).isDone());
    EXPECT_EQ((Values{1, 21}), f.sink->expired) << "both items of the joined item leave together";
    EXPECT_EQ(nullptr, f.joinedOf(0)->interests());
    f.sources[1 - c.first].reallyExpire(f.network, nullptr);
    ASSERT_TRUE(f.pairs({}).isDone());
    EXPECT_EQ((Values{1, 21}), f.sink->expired) << "the second source changes nothing";
  }
}

TEST(JoinerTest, ASourceWithoutARecordFeedsNothingAndTheOtherStillExpiresTheJoinedItem) {
  JoinerFixture f;
  ASSERT_TRUE(f.pairs({1, 21}, {false, true}).isDone());
  EXPECT_NE(nullptr, f.sources[0].interests());
  EXPECT_EQ(nullptr, f.sources[1].interests());
  f.sources[0].reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.pairs({}).isDone());
  EXPECT_EQ((Values{1, 21}), f.sink->expired);
}

// The harness's sink keeps no interests through a collection, so the
// joined items it held have none left: the Joiner keeps none of them.
TEST(JoinerTest, ACollectionDropsTheInterestsOfJoinedItemsThatNoLaterNodeHolds) {
  JoinerFixture f;
  ASSERT_TRUE(f.pairs({1, 21}).isDone());
  testsupport::CollectionState gc(f.instance);
  Expiry* left = &f.sources[0];
  Expiry* right = &f.sources[1];
  Expiry::visit(left, gc.mark);
  Expiry::visit(right, gc.mark);
  EXPECT_EQ(nullptr, left->interests());
  EXPECT_EQ(nullptr, right->interests());
}

// A node behind the Joiner that holds every item it reads by an interest
// that a collection keeps.
class Holder : public NodeScaffold<Holder, OneInOneOut, Expiry::Interest> {
 public:
  Holder(Network& network, Flow& in) : NodeScaffold(network.takeOrdinal()) { input().attach(in); }
  unsigned getTypeDiscriminant() const override { return kGroup; }
  Result<void> run(MThread&, Network&) override {
    Flow* in = input().flow();
    // One interest per joined item (a pair's two items share its record).
    for (Lot::Item* item = in->items().begin; item < in->items().end; item += 2) item->expiry->addInterest(hold());
    return {};
  }
  Expiry::Interest* copyAndMarkInterestImpl(Expiry::Interest*, visitors::Mark<>&) { return hold(); }
  template <class Visitor>
  void visitInterestImpl(Expiry::Interest*, Visitor&) {}

 private:
  Expiry::Interest* hold() {
    interests_.emplace_back();
    interests_.back().node = this;
    return &interests_.back();
  }
  std::deque<Expiry::Interest> interests_;
};

TEST(JoinerTest, ACollectionCopiesAJoinedItemOnceForBothSourcesAndTheCopyStillExpires) {
  JoinerFixture f;
  Holder holder(f.network, *f.sink->input().flow());
  ASSERT_TRUE(f.pairs({1, 21, 2, 22}).isDone());
  testsupport::CollectionState gc(f.instance);
  Expiry* slots[] = {&f.sources[0], &f.sources[1], &f.sources[2], &f.sources[3]};
  for (Expiry*& slot : slots) Expiry::visit(slot, gc.mark);
  auto joinedBy = [](Expiry* source) {
    auto* interest = static_cast<JoinExpiry::Interest*>(source->interests());
    return interest != nullptr ? interest->joinExpiry : nullptr;
  };
  ASSERT_NE(nullptr, joinedBy(slots[0]));
  EXPECT_NE(f.joinedOf(0), joinedBy(slots[0])) << "the joined item was copied";
  EXPECT_EQ(joinedBy(slots[0]), joinedBy(slots[1])) << "once, for both its sources";
  EXPECT_EQ(1u, joinedBy(slots[2])->itemOrder) << "the copy keeps its item order";
  EXPECT_NE(nullptr, joinedBy(slots[0])->interests()) << "with the holder's interest";
  slots[1]->reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.pairs({}).isDone());
  EXPECT_EQ(nullptr, joinedBy(slots[0])->interests()) << "the right source took the copy with it";
  EXPECT_NE(nullptr, joinedBy(slots[2])->interests());
}

// --- the join table of a persistent monitor's joined query ---

// Runs program (a persistent monitor M with one joined query) over each lot
// of events, snapshotting after each: the number of rows of the query's
// join table after each snapshot, and their item orders after the last.
struct JoinRows {
  std::vector<size_t> counts;
  std::vector<int64_t> lastOrders;
};
JoinRows joinRowsAfter(const std::string& body, const std::vector<std::vector<std::string>>& lots) {
  JoinRows seen;
  PersistentNetwork::table.reset();
  testsupport::SnapshotStore store;
  testsupport::RozRunner roz;
  streamtests::integerSum();
  const std::string source =
      "using com.veloq.aggregates.sum;\nevent A { integer k; integer v; }\nevent B { integer k; integer v; }\n"
      "persistent monitor M { action onload() {\n" +
      body + " } }";
  for (size_t i = 0; i < lots.size(); ++i) {
    const testsupport::RozRunner::Outcome out = roz.run(i == 0 ? source : "", lots[i]);
    EXPECT_EQ(std::vector<std::string>{}, out.errors);
    store.snapshotContexts({&roz.context()});
    auto* type = dynamic_cast<ZavuvivivuTypeDependent*>(roz.unit().find("M"));
    const StreamQueryDefinition& definition = esq::getStreamQueryDefinition(*type, 0);
    EXPECT_TRUE(definition.persistData && definition.persistData->joinTable != nullptr);
    if (!definition.persistData || definition.persistData->joinTable == nullptr) break;
    const auto rows = store.rows(definition.persistData->joinTable->getSchema().getName());
    seen.counts.push_back(rows.size());
    seen.lastOrders.clear();
    for (const auto& row : rows) seen.lastOrders.push_back(row[3].i);  // after the three key cells
  }
  PersistentNetwork::table.reset();
  return seen;
}

TEST(PersistentJoinerTest, AJoinedItemThatALaterNodeHoldsHasOneRowUntilItLeaves) {
  const JoinRows seen = joinRowsAfter(
      "integer s; from a in all A() retain 1 join b in all B() retain 1 on a.k equals b.k "
      "select sum(a.v + b.v) : s { print s.toString(); }",
      {{"A(1,10)", "B(1,5)"}, {"B(1,6)"}, {"B(2,7)"}});
  EXPECT_EQ((std::vector<size_t>{1, 1, 0}), seen.counts) << "B(1,6) replaced the pair, B(2,7) ended it";
}

TEST(PersistentJoinerTest, AJoinedItemThatNoLaterNodeHoldsHasNoRow) {
  const JoinRows seen = joinRowsAfter(
      "integer s; from a in all A() retain 2 from b in all B() retain 2 select a.v + b.v : s { print s.toString(); }",
      {{"A(1,10)", "B(1,5)", "B(2,6)"}});
  EXPECT_EQ((std::vector<size_t>{0}), seen.counts);
}

TEST(PersistentJoinerTest, RowsCarryTheItemOrderOfTheirJoinedItems) {
  const JoinRows seen = joinRowsAfter(
      "integer s; from a in all A() retain 1 from b in all B() retain 2 "
      "select sum(a.v + b.v) : s { print s.toString(); }",
      {{"A(1,10)", "B(1,5)", "B(2,6)"}});
  EXPECT_EQ((std::vector<size_t>{2}), seen.counts);
  std::vector<int64_t> orders = seen.lastOrders;
  std::sort(orders.begin(), orders.end());
  EXPECT_EQ((std::vector<int64_t>{0, 1}), orders);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
