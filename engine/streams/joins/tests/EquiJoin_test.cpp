// The equi-join: an item paired with the other input's held items of an
// equal key, in the order they came; suspended keys keep the order; the
// deletion rule; recovery holds equal keys in join order; end to end,
// interpreted and native, and across a restart.
#include "streams/joins/EquiJoin.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/StreamJoinHarness.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Values = std::vector<int64_t>;

// A key evaluation that waited: it completes with key when resumed.
class Suspended : public Continuation<ZavuvivivuValue> {
 public:
  explicit Suspended(int64_t key) : key_(key) {}
  // Completes at the first resume with the key handed to the constructor, so each suspended
  // evaluation needs exactly one resume before the join can go on with that item.
  Result resume(Context*) override { return ZavuvivivuValue::fromInt(key_); }
  void toString(StringBuffer& out) override { out << "Suspended"; }

 private:
  int64_t key_;
};

// An equi-join over integer items whose key on both inputs is the item's
// tens (11 and 12 share key 1). The key suspends on the items in
// suspendOn and throws on those in throwOn.
class EquiJoinFixture : public testsupport::StreamJoinHarness<Equi::Join> {
 public:
  explicit EquiJoinFixture(std::set<int64_t> suspendOn = {}, std::set<int64_t> throwOn = {})
      : suspendOn_(std::move(suspendOn)), throwOn_(std::move(throwOn)) {
    // The definition and both key actions are in place before build() at the end. Both inputs
    // share the one action, so a value gets the same key whichever side it arrives on.
    definition.selectAction = queries.clause("select");
    key = queries.clause("key");
    definition.inputs[0].joinKeyAction = key;
    definition.inputs[1].joinKeyAction = key;
    // The body captures this and reads the two sets at each evaluation, so the fixture must stay
    // where it was constructed for as long as its runner can be called.
    runner.define(key, [this](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      // The item is the last argument of the key action, whatever parameters come before it, hence
      // the index taken from paramCount.
      const int64_t item = args[key->paramCount - 1].i;
      // Checked before suspendOn_, so a value in both sets throws. The Suspended below already
      // carries the finished key: 13 suspends and later completes with 1.
      if (throwOn_.count(item) != 0) throw std::runtime_error("key failed");
      if (suspendOn_.count(item) != 0) return new Suspended(item / 10);
      return ZavuvivivuValue::fromInt(item / 10);
    });
    build();
  }
  // The values held on one side in the multimap's order.
  Values held(bool onSide0) {
    // The order is by key first and by arrival within a key: 11, 21, 12 taken in one after another
    // read back as 11, 12, 21.
    Values seen;
    for (auto& [k, item] : node->side(onSide0).held) seen.push_back(item.value.i);
    return seen;
  }
  // Resumes r until it completes.
  void finish(Result<void> r) {
    // The limit of 100 turns a run that never completes into a failed expectation instead of a
    // hanging test.
    for (int i = 0; i < 100 && !r.isDone(); ++i) {
      Continuation<void>* c = r.continuation();
      r = c->resume(&harness.context);
      // A resume may hand back the same continuation because it is still waiting, and that one is
      // needed for the next round. It is deleted only once the result has moved on to another
      // continuation or to completion.
      if (r.continuation() != c) delete c;
    }
    EXPECT_TRUE(r.isDone());
  }

  ZavuvivivuActionNested* key = nullptr;
  testsupport::ActionRunner runner;

 private:
  std::set<int64_t> suspendOn_;
  std::set<int64_t> throwOn_;
};

struct Step {
  Values left;
  Values right;
};

// Each step writes one lot into each input and runs one pass; written: what
// the sink read over all steps.
TEST(EquiJoinTest, AnItemPairsWithTheOtherInputsHeldItemsOfAnEqualKeyInTheOrderTheyCame) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Values written;
  };
  // The written values are flat, two per pair, with input 0's item first whichever side arrived
  // last. In the first case 13 has key 1 and meets 11 and 12 but not 21, which gives 13, 11, 13,
  // 12. Within one activation input 0's lot is taken in before input 1's: with 11 and 12 written
  // together, 11 finds nothing yet and 12 then finds 11, so the pair appears once.
  const Case cases[] = {
      {"x 1, y 2, z 1 held; a with key 1", {{{}, {11, 21, 12}}, {{13}, {}}}, {13, 11, 13, 12}},
      {"equal keys of one input never pair", {{{11, 12}, {}}, {{13}, {}}}, {}},
      {"equal keys in one activation pair once", {{{11}, {12}}}, {11, 12}},
      {"different keys in one activation", {{{11}, {21}}}, {}},
      {"input 1's partners: input 0's items of this run last", {{{11}, {}}, {{12}, {13}}}, {11, 13, 12, 13}},
      {"a key matching two held items", {{{11, 12}, {}}, {{}, {13, 24}}}, {11, 13, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, so no held item of one case can become a partner in the next.
    EquiJoinFixture f;
    EXPECT_EQ(13u, f.node->getTypeDiscriminant());
    for (const Step& step : c.steps) ASSERT_TRUE(f.lots(step.left, step.right).isDone());
    EXPECT_EQ(c.written, f.values());
  }
}

TEST(EquiJoinTest, ARunOfEqualKeysSharesOneKeyValueAndAnItemThatLeftIsDroppedFirst) {
  EquiJoinFixture f;
  ASSERT_TRUE(f.lot(1, {11, 21, 12}).isDone());
  Equi::Held& held = f.node->side(false).held;
  // The lookup uses a newly made key value, so it finds the run by equality: 11 and 12 under key
  // 1, with 21 left outside under key 2.
  auto [first, last] = held.equal_range(ZavuvivivuValue::fromInt(1));
  ASSERT_EQ(2, std::distance(first, last));
  EXPECT_EQ((Values{11, 12, 21}), f.held(false));
  // Expires 11, the first item of input 1. The next lot must drop it before looking for partners,
  // or 13 would also be written with 11.
  f.expiryOf(1, 0).reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.lot(0, {13}).isDone());
  EXPECT_EQ((Values{13, 12}), f.values()) << "11 left before 13 was taken in";
  EXPECT_EQ((Values{12, 21}), f.held(false));
}

TEST(EquiJoinTest, ASuspendedKeyDefersTheRestOfTheRunInItsOrder) {
  struct Case {
    const char* name;
    std::set<int64_t> suspendOn;
    size_t writtenBefore;  // items written before the key completes
  };
  // Without any suspension 11 finds no partner, 22 meets the held 21, 13 meets 11 and 23 meets 22.
  // The count before completion follows from that: stopping at 13 leaves the two values 22, 21
  // written, while stopping at 11 or 22 leaves none. The last case suspends again after each
  // resume, so one run must survive four waits in a row.
  const Case cases[] = {{"input 0's first", {11}, 0}, {"input 0's last", {22}, 0}, {"input 1's", {13}, 2},
                        {"every key", {11, 22, 13, 23}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EquiJoinFixture f(c.suspendOn);
    // 21 is in none of the suspendOn sets, so this first lot always completes and gives 22 a
    // partner.
    ASSERT_TRUE(f.lot(1, {21}).isDone());
    Result<void> r = f.lots({11, 22}, {13, 23});
    EXPECT_FALSE(r.isDone());
    EXPECT_EQ(c.writtenBefore, f.node->output().flow()->items().size()) << "nothing after the key is written";
    f.finish(std::move(r));
    // The empty lot adds no item; it gives the network one more pass before the sink's values are
    // compared.
    ASSERT_TRUE(f.lot(0, {}).isDone());
    EXPECT_EQ((Values{22, 21, 11, 13, 22, 23}), f.values());
  }
}

TEST(EquiJoinTest, AFailingKeyLeavesTheItemsTakenInHeldAndTheirPairsWritten) {
  EquiJoinFixture f({}, {99});
  ASSERT_TRUE(f.lot(1, {11}).isDone());
  // 12 is taken in and paired with 11, then 99 throws, so 13 behind it is never reached. Had it
  // been taken in, it would show up in held(true) and as a further pair 13, 11 after the next
  // pass.
  EXPECT_THROW(f.lot(0, {12, 99, 13}), std::runtime_error);
  EXPECT_EQ((Values{12}), f.held(true));
  ASSERT_TRUE(f.lot(0, {}).isDone());
  EXPECT_EQ((Values{12, 11}), f.values());
}

TEST(EquiJoinTest, TheJoinGoesWhenItsInputsAreGoneAndNothingKeepsItsPairsComing) {
  {
    SCOPED_TRACE("input 0 gone and empty, input 1 connected: its lot is taken in");
    EquiJoinFixture f;
    f.endInput(0);
    ASSERT_TRUE(f.lot(1, {11}).isDone());
    // The interest shows that 11 was really taken in, although the join ends in the same run:
    // input 0 is gone with nothing held, so no pair can ever come. The sink's missing flow is the
    // sign that the join has gone.
    EXPECT_NE(nullptr, f.expiryOf(1, 0).interests());
    EXPECT_EQ(Values{}, f.values());
    EXPECT_EQ(nullptr, f.sink->input().flow());
  }
  {
    SCOPED_TRACE("both gone, input 1 holding: stays until it is empty");
    EquiJoinFixture f;
    ASSERT_TRUE(f.lot(1, {11}).isDone());
    f.endInput(0);
    f.endInput(1);
    ASSERT_TRUE(f.lot(1, {}).isDone());
    // Activated by hand, to show that another run does not end the join while 11 is still held.
    // Only the expiry of 11 below empties the side and lets the following run end it.
    f.node->activateImpl(f.network);
    ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
    ASSERT_NE(nullptr, f.sink->input().flow());
    f.expiryOf(1, 0).reallyExpire(f.network, nullptr);
    ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
    EXPECT_EQ(nullptr, f.sink->input().flow());
  }
}

TEST(EquiJoinTest, RecoveryHoldsEqualKeysInJoinOrderAndContinuesAfterTheLargest) {
  EquiJoinFixture f;
  Expiry records[3];
  Equi::Join::RecDS data;
  // Given out of join order on purpose. Under key 1, 11 has order 3 and 12 has order 7, so 11 must
  // be held first even though 12 is entered first.
  const int64_t items[] = {12, 11, 21};
  const uint64_t orders[] = {7, 3, 5};
  for (int i = 0; i < 3; ++i) {
    data.items[1][orders[i]] = Lot::Item{ZavuvivivuValue::fromInt(items[i]), &records[i]};
    data.keys[1][orders[i]] = ZavuvivivuValue::fromInt(items[i] / 10);
  }
  // The flag selects the side: true is input 0, which has no records and returns 0, and false is
  // input 1, the index 1 filled above. Its largest order is 7, so the next free one is 8.
  EXPECT_EQ(0u, f.node->recoverSide(true, data));
  EXPECT_EQ(8u, f.node->recoverSide(false, data));
  EXPECT_EQ((Values{11, 12, 21}), f.held(false));
  for (Expiry& record : records) EXPECT_NE(nullptr, record.interests());
  ASSERT_TRUE(f.lot(0, {13}).isDone());
  EXPECT_EQ((Values{13, 11, 13, 12}), f.values());
}

// --- equi-joined queries end to end, interpreted and native ---

const char* const kTwoEvents = "event A { integer k; integer v; }\nevent B { integer k; integer v; }";

// The held items keep their keys and the joined items their sources across
// a restart: a new item pairs with a recovered one, and a recovered source
// that leaves takes its joined item out of the sum.
TEST(PersistentEquiJoinTest, ARestartKeepsTheHeldItemsAndTheJoinedItems) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 1 join b in all B() retain 1 on a.k equals b.k "
                              "select sum(a.v + b.v) : s { print s.toString(); } } }";
  // A(1,10) and B(1,5) give 15. B(1,6) then replaces B(1,5) and pairs with the recovered A, 10 + 6
  // = 16. B(2,7) pushes out B(1,6) and matches nothing, so the sum falls to 0, and A(2,1) brings 1
  // + 7 = 8.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "B(1,5)"}, {{"B(1,6)"}, {"B(2,7)"}, {"A(2,1)"}}, streamtests::integerSum, {"A", "B"});
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{"16"}, Lines{"0"}, Lines{"8"}}), printed);
}

TEST(PersistentEquiJoinTest, ARestartedJoinPrintsOnAsIfNoRestartHadHappened) {
  using Lines = std::vector<std::string>;
  const std::string program = std::string(kTwoEvents) +
                              "\npersistent monitor M { action onload() {\n"
                              "integer s; from a in all A() retain 1 join b in all B() retain 1 on a.k equals b.k "
                              "select a.v + b.v : s { print s.toString(); } } }";
  // No aggregate is used, hence nullptr where the test above passes integerSum. An empty entry is
  // a lot that formed no pair: B(2,7) meets only A(1,10), and B(1,6) comes after A(2,1) has
  // replaced that A. B(2,3) then gives 1 + 3 = 4.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      program, {"A(1,10)", "B(1,5)"}, {{"B(2,7)"}, {"A(2,1)"}, {"B(1,6)"}, {"B(2,3)"}}, nullptr, {"A", "B"});
  EXPECT_EQ((streamtests::Printed{Lines{"15"}, Lines{}, Lines{"8"}, Lines{}, Lines{"4"}}), printed);
}

class EquiJoinQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(EquiJoinQueryRunTest, PrintsOnePairPerHeldItemOfAnEqualKey) { runProgram(); }

// Combine runs every program once with each value of the flag. In WithinWindowsLetTheirItemsGo the
// items from time 100 are past their 10 seconds at 115, so B(1,7) prints nothing and A(1,2) gives
// only 2 + 7 = 9. In ComputedKeys 11 / 10 is 1 and matches v of B(3,1), giving 2 * 3 = 6; 25 / 10
// is 2 and matches B(4,2), giving 3 * 4 = 12.
INSTANTIATE_TEST_SUITE_P(
    Queries, EquiJoinQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainOneEach",
                                      "integer s; from a in all A() retain 1 join b in all B() retain 1 "
                                      "on a.k equals b.k select a.v + b.v : s { print s.toString(); }",
                                      {"A(1,10)", "B(1,5)", "B(2,7)", "A(2,1)"},
                                      {"15", "8"},
                                      kTwoEvents},
            streamtests::QueryProgram{"EqualKeysOnOneSideEachPair",
                                      "integer s; from a in all A() retain 2 join b in all B() retain 2 "
                                      "on a.k equals b.k select a.v + b.v : s { print s.toString(); }",
                                      {"A(1,10)", "A(1,20)", "B(1,5)", "B(2,7)"},
                                      {"15", "25"},
                                      kTwoEvents},
            streamtests::QueryProgram{"SumFollowsTheJoinedItems",
                                      "integer s; from a in all A() retain 1 join b in all B() retain 1 "
                                      "on a.k equals b.k select sum(a.v + b.v) : s { print s.toString(); }",
                                      {"A(1,10)", "B(1,5)", "A(1,20)", "B(2,7)"},
                                      {"15", "25", "0"},
                                      std::string("using com.veloq.aggregates.sum;\n") + kTwoEvents},
            streamtests::QueryProgram{"WithinWindowsLetTheirItemsGo",
                                      "integer s; from a in all A() within 10.0 join b in all B() within 10.0 "
                                      "on a.k equals b.k select a.v + b.v : s { print s.toString(); }",
                                      {"&TIME(100)", "A(1,10)", "B(1,5)", "&TIME(115)", "B(1,7)", "A(1,2)"},
                                      {"15", "9"},
                                      kTwoEvents},
            streamtests::QueryProgram{"ComputedKeys",
                                      "integer s; from a in all A() retain 3 join b in all B() retain 3 "
                                      "on a.k / 10 equals b.v select a.v * b.k : s { print s.toString(); }",
                                      {"A(11,2)", "B(3,1)", "B(4,2)", "A(25,3)"},
                                      {"6", "12"},
                                      kTwoEvents}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
