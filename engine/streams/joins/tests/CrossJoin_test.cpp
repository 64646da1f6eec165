// The cross join: every new item paired with every held item of the other
// input, input 0's first; expired items dropped before new input; the
// deletion rules; a collection and a recovery keep each side's order; end
// to end behind retain windows, interpreted and native, and across a
// restart.
#include "streams/joins/CrossJoin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/CollectionState.h"
#include "testsupport/StreamJoinHarness.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Values = std::vector<int64_t>;

class CrossJoinFixture : public testsupport::StreamJoinHarness<Cross::Join> {
 public:
  CrossJoinFixture() { build(); }
  // The values held on one side, oldest first.
  Values held(bool onSide0) {
    Values seen;
    for (const Lot::Item& item : node->side(onSide0).held) seen.push_back(item.value.i);
    return seen;
  }
};

// Each step writes one lot into input 0 and one into input 1 (either may
// be empty) and runs one pass; written: what the sink read over all steps.
TEST(CrossJoinTest, EachNewItemPairsWithTheOtherInputsHeldItemsInputZerosFirst) {
  struct Step {
    Values left;
    Values right;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Values written;
  };
  const Case cases[] = {
      {"side 1 holds x, y; a, b arrive", {{{}, {21, 22}}, {{1, 2}, {}}}, {1, 21, 1, 22, 2, 21, 2, 22}},
      {"side 0 holds a, b; x, y arrive", {{{1, 2}, {}}, {{}, {21, 22}}}, {1, 21, 2, 21, 1, 22, 2, 22}},
      {"one item each in one activation", {{{1}, {21}}}, {1, 21}},
      {"items of one input never pair", {{{1, 2}, {}}, {{3}, {}}}, {}},
      {"input 0's items of this run pair last", {{{1}, {}}, {{2}, {21}}}, {1, 21, 2, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossJoinFixture f;
    EXPECT_EQ(12u, f.node->getTypeDiscriminant());
    for (const Step& step : c.steps) ASSERT_TRUE(f.lots(step.left, step.right).isDone());
    EXPECT_EQ(c.written, f.values());
  }
}

TEST(CrossJoinTest, PairsCarryTheirSourcesRecordsAndEveryHeldItemHoldsAnInterest) {
  CrossJoinFixture f;
  ASSERT_TRUE(f.lots({1}, {21}).isDone());
  ASSERT_EQ(2u, f.sink->items.size());
  EXPECT_EQ(&f.expiryOf(0, 0), f.sink->items[0].expiry);
  EXPECT_EQ(&f.expiryOf(1, 0), f.sink->items[1].expiry);
  for (unsigned input : {0u, 1u}) {
    auto* interest = static_cast<Cross::JoinInterest*>(f.expiryOf(input, 0).interests());
    ASSERT_NE(nullptr, interest);
    EXPECT_EQ(f.node, interest->node);
    EXPECT_EQ(input == 0, interest->onSide0);
  }
}

TEST(CrossJoinTest, AnItemThatLeftIsDroppedBeforeNewInputAndNeverPairsAgain) {
  CrossJoinFixture f;
  ASSERT_TRUE(f.lot(0, {1, 2}).isDone());
  f.expiryOf(0, 0).reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.lot(1, {21}).isDone());
  EXPECT_EQ((Values{2, 21}), f.values());
  EXPECT_EQ((Values{2}), f.held(true));
  EXPECT_TRUE(f.sink->expired.empty()) << "pairs already written are not withdrawn by the join";
}

TEST(CrossJoinTest, WithoutAnOutputItemsAreStillHeldAndExpire) {
  CrossJoinFixture f;
  f.node->output().detach();
  ASSERT_TRUE(f.lots({1}, {21}).isDone());
  EXPECT_EQ((Values{1}), f.held(true));
  EXPECT_EQ((Values{21}), f.held(false));
  f.expiryOf(1, 0).reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.lot(0, {2}).isDone());
  EXPECT_EQ((Values{}), f.held(false));
  EXPECT_EQ((Values{1, 2}), f.held(true));
  delete f.node;  // without an output flow the sink no longer takes it along
}

// A gone input whose side is empty ends the join; input 1's lot is then
// read only when input 0 is still there or holds items.
TEST(CrossJoinTest, AGoneInputWithNothingHeldQueuesTheJoinForDeletion) {
  struct Case {
    const char* name;
    unsigned gone;
    bool secondLotTaken;
  };
  const Case cases[] = {{"input 0 gone: input 1 not read", 0, false}, {"input 1 gone: input 0 still read", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossJoinFixture f;
    f.endInput(c.gone);
    const unsigned other = 1 - c.gone;
    ASSERT_TRUE(f.lot(other, {7}).isDone());
    EXPECT_EQ(c.secondLotTaken, f.expiryOf(other, 0).interests() != nullptr);
    EXPECT_EQ(nullptr, f.sink->input().flow()) << "the join and its output flow went";
  }
}

TEST(CrossJoinTest, AGoneInputStillHoldingItemsKeepsTheJoinUntilTheyLeave) {
  CrossJoinFixture f;
  ASSERT_TRUE(f.lot(0, {1}).isDone());
  f.endInput(0);
  ASSERT_TRUE(f.lot(1, {21}).isDone());
  EXPECT_EQ((Values{1, 21}), f.values());
  ASSERT_NE(nullptr, f.sink->input().flow());
  f.expiryOf(0, 0).reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.lot(1, {}).isDone());
  EXPECT_EQ(nullptr, f.sink->input().flow());
}

TEST(CrossJoinTest, ACollectionKeepsEachHeldItemOnItsCopiedRecord) {
  CrossJoinFixture f;
  ASSERT_TRUE(f.lots({1, 2}, {21}).isDone());
  testsupport::CollectionState gc(f.instance);
  f.node->applyVisitor(gc.mark);
  std::vector<Expiry*> copies;
  for (const Lot::Item& item : f.node->side(true).held) {
    EXPECT_NE(&f.expiryOf(0, copies.size()), item.expiry) << "the record was copied";
    ASSERT_NE(nullptr, item.expiry->interests());
    EXPECT_EQ(f.node, item.expiry->interests()->node);
    copies.push_back(item.expiry);
  }
  ASSERT_EQ(2u, copies.size());
  copies[0]->reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.lot(1, {22}).isDone());
  EXPECT_EQ((Values{2}), f.held(true)) << "the copy's interest still finds its element";
  EXPECT_EQ((Values{1, 21, 2, 21, 2, 22}), f.values());
}

TEST(CrossJoinTest, RecoveryHoldsEachSideInJoinOrderAndContinuesAfterTheLargest) {
  CrossJoinFixture f;
  Expiry records[4];
  Cross::Join::RecDS data;
  data.items[0][5] = Lot::Item{ZavuvivivuValue::fromInt(2), &records[0]};
  data.items[0][2] = Lot::Item{ZavuvivivuValue::fromInt(1), &records[1]};
  data.items[1][9] = Lot::Item{ZavuvivivuValue::fromInt(22), &records[2]};
  data.items[1][3] = Lot::Item{ZavuvivivuValue::fromInt(21), &records[3]};
  EXPECT_EQ(6u, f.node->recoverSide(true, data));
  EXPECT_EQ(10u, f.node->recoverSide(false, data));
  EXPECT_EQ((Values{1, 2}), f.held(true));
  EXPECT_EQ((Values{21, 22}), f.held(false));
  for (Expiry& record : records) EXPECT_NE(nullptr, record.interests());
  Cross::Join::RecDS none;
  EXPECT_EQ(0u, f.node->recoverSide(true, none));
}

// --- cross-joined queries end to end, interpreted and native ---

const char* const kTwoEvents = "event A { integer k; integer v; }\nevent B { integer k; integer v; }";

// Each side keeps its held items across a restart, and the joined items
// their sources: the sum loses a recovered pair when one of its sources
// leaves.
TEST(PersistentCrossJoinTest, ARestartKeepsBothSidesAndTheJoinedItems) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 1 from b in all B() retain 2 "
                              "select sum(a.v + b.v) : s { print s.toString(); } } }";
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "B(1,5)"}, {{"B(2,7)"}, {"A(3,1)"}, {"B(4,2)"}}, streamtests::integerSum, {"A", "B"});
  // B(2,7) pairs with the recovered A(1,10); A(3,1) replaces it, taking
  // both of its pairs out; B(4,2) pushes out the recovered B(1,5).
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{"32"}, Lines{"14"}, Lines{"11"}}), printed);
}

// Behind a where, the recovered pairs reach the Joiner through the filter.
TEST(PersistentCrossJoinTest, ARestartedJoinWithAWhereKeepsItsFilteredPairs) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 2 from b in all B() retain 1 where a.k = b.k "
                              "select sum(a.v + b.v) : s { print s.toString(); } } }";
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "A(2,20)", "B(1,5)"}, {{"A(1,30)"}, {"B(2,6)"}}, streamtests::integerSum, {"A", "B"});
  // A(1,30) pushes out A(1,10), taking its recovered pair out, and pairs
  // with B(1,5); B(2,6) replaces B(1,5) and pairs with A(2,20).
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{"35"}, Lines{"26"}}), printed);
}

class CrossJoinQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(CrossJoinQueryRunTest, PrintsOnePairPerLiveItemOfTheOtherInput) { runProgram(); }

INSTANTIATE_TEST_SUITE_P(
    Queries, CrossJoinQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainOneEach",
                                      "integer s; from a in all A() retain 1 from b in all B() retain 1 select a.v + b.v "
                                      ": s { print s.toString(); }",
                                      {"A(1,10)", "B(1,5)", "B(2,7)"},
                                      {"15", "17"},
                                      kTwoEvents},
            streamtests::QueryProgram{"WhereBetweenJoinAndJoiner",
                                      "integer s; from a in all A() retain 2 from b in all B() retain 2 "
                                      "where a.k = b.k select a.v + b.v : s { print s.toString(); }",
                                      {"A(1,10)", "B(2,5)", "B(1,7)", "A(2,1)"},
                                      {"17", "6"},
                                      kTwoEvents},
            streamtests::QueryProgram{"SumLosesThePairsOfALeavingItem",
                                      "integer s; from a in all A() retain 1 from b in all B() retain 2 "
                                      "select sum(a.v + b.v) : s { print s.toString(); }",
                                      {"A(1,10)", "B(1,5)", "B(2,7)", "A(3,1)"},
                                      {"15", "32", "14"},
                                      std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
