// The with-unique node: one live item per key, the last of a lot per key
// in the order of each key's last occurrence, an older live item expired
// before its successor is written; suspended and failing key evaluations;
// end to end behind retain windows.
#include "streams/keys/Unique.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/CollectionState.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/ZavuvivivuActionNested.h"
#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// A key evaluation that waited: it completes with key when resumed.
class Suspended : public Continuation<ZavuvivivuValue> {
 public:
  explicit Suspended(int64_t key) : key_(key) {}
  // Completes at the first resume, so each suspended key costs the run exactly one extra step.
  Result resume(Context*) override { return ZavuvivivuValue::fromInt(key_); }
  void toString(StringBuffer& out) override { out << "Suspended"; }

 private:
  int64_t key_;
};

// A Unique over integer items whose key is the item's tens (11 and 12 share
// key 1). The key suspends on items in suspendOn and throws on throwOn.
class UniqueFixture : public testsupport::StreamNodeHarness<Unique> {
 public:
  // The definition and the key's body must be set up before build(), which comes last. An item in
  // both sets throws, since throwOn is tested first.
  explicit UniqueFixture(bool partitioned = false, std::set<int64_t> suspendOn = {}, std::set<int64_t> throwOn = {})
      : StreamNodeHarness(1), suspendOn_(std::move(suspendOn)), throwOn_(std::move(throwOn)) {
    definition.selectAction = queries.clause("select");
    key = queries.clause("unique");
    definition.inputs[0].uniqueKeyAction = key;
    // Only the presence of this clause matters: no body is defined for it, so it serves to mark
    // the input as partitioned.
    if (partitioned) definition.inputs[0].partitionKeyAction = queries.clause("partition");
    // The closure keeps a pointer to the fixture, so the fixture must stay where it was
    // constructed.
    runner.define(key, [this](MThread&, ZavuvivivuValue* args) -> MThread::RunResult {
      // The item is the last argument; whatever parameters the clause takes before it are skipped.
      const int64_t item = args[key->paramCount - 1].i;
      if (throwOn_.count(item) != 0) throw std::runtime_error("key failed");
      if (suspendOn_.count(item) != 0) return new Suspended(item / 10);
      return ZavuvivivuValue::fromInt(item / 10);
    });
    build();
  }
  // One lot of values, each with its own expiry (kept by the fixture), or
  // none for the values in bare.
  Result<void> lot(const std::vector<int64_t>& values, const std::set<int64_t>& bare = {}) {
    {
      // The inner block ends the writer before the network runs on what it wrote.
      Flow::NodeToFlow::Writer out(writer, network);
      for (int64_t v : values) {
        // A bare value gets an expiry in the list too, though it is passed without one. That keeps
        // expiryOf(k) in step with the k-th value ever pushed.
        expiries.emplace_back();
        out.append(ZavuvivivuValue::fromInt(v), bare.count(v) != 0 ? nullptr : &expiries.back());
      }
    }
    return network.run(instance, NAN);
  }
  // The index counts over all lots since construction: after {11, 21} and {12}, the expiry of 12
  // is number 2.
  Expiry& expiryOf(size_t k) { return expiries[k]; }
  // Resumes r until it completes.
  void finish(Result<void> r) {
    // The bound turns a run that never completes into a failed expectation instead of a hang.
    for (int i = 0; i < 100 && !r.isDone(); ++i) {
      Continuation<void>* c = r.continuation();
      r = c->resume(&harness.context);
      // A resume may hand back the same continuation when it has to wait again, so the old one is
      // deleted only once another result has taken its place.
      if (r.continuation() != c) delete c;
    }
    EXPECT_TRUE(r.isDone());
  }

  ZavuvivivuActionNested* key = nullptr;
  testsupport::ActionRunner runner;
  // A deque, because the node keeps pointers to these expiries while later lots append more;
  // growth at the end leaves the existing elements where they are.
  std::deque<Expiry> expiries;

 private:
  std::set<int64_t> suspendOn_;
  std::set<int64_t> throwOn_;
};

// A later item of a key takes over at its own position, not at that of the item it replaces.
TEST(UniqueTest, OneLotWritesEachKeysLastItemInTheOrderOfItsLastOccurrence) {
  struct Case {
    const char* name;
    std::vector<int64_t> lot;
    std::vector<int64_t> written;
  };
  // In the first case 12 replaces 11 and stands where 12 came, after 21, so {21, 12} is written.
  // Keeping the key's first position would have given {12, 21}.
  const Case cases[] = {
      {"A1 B1 A2", {11, 21, 12}, {21, 12}},
      {"one key thrice", {11, 12, 13}, {13}},
      {"all different", {11, 21, 31}, {11, 21, 31}},
      {"two keys alternating", {11, 21, 12, 22}, {12, 22}},
      {"empty lot", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFixture f;
    EXPECT_EQ(15u, f.node->getTypeDiscriminant());
    ASSERT_TRUE(f.lot(c.lot).isDone());
    EXPECT_EQ(c.written, f.values());
    for (size_t k = 0; k < c.lot.size(); ++k) {
      const bool written = std::find(c.written.begin(), c.written.end(), c.lot[k]) != c.written.end();
      // An interest is how the node hears that an item has left. One left on a replaced item such
      // as 11 would later report the end of something never written.
      EXPECT_EQ(written, f.expiryOf(k).interests() != nullptr) << "only written items hold an interest: " << c.lot[k];
    }
    // The expiry travels on with the item, so the nodes behind can follow its end as well.
    for (size_t i = 0; i < c.written.size(); ++i) EXPECT_NE(nullptr, f.sink->items[i].expiry);
    EXPECT_EQ(c.written.size(), f.node->records().size());
    EXPECT_TRUE(f.sink->expired.empty()) << "a superseded item of the lot was never seen downstream";
  }
}

// Across lots, unlike within one, the older item has already gone downstream, so its end must be
// announced there.
TEST(UniqueTest, ANewerItemOfALiveKeyExpiresTheOlderBeforeItIsWritten) {
  UniqueFixture f;
  ASSERT_TRUE(f.lot({11, 21}).isDone());
  ASSERT_TRUE(f.lot({12}).isDone());
  EXPECT_EQ((std::vector<int64_t>{11, 21, 12}), f.values());
  EXPECT_EQ((std::vector<int64_t>{11}), f.sink->expired) << "downstream saw A1 leave";
  // The node's interest in 11 is gone, which is why the window's later expiry of it has no effect.
  EXPECT_EQ(nullptr, f.expiryOf(0).interests());
  EXPECT_EQ(2u, f.node->records().size());
  // The window that still holds A1 lets it go later: nothing more happens.
  f.expiryOf(0).reallyExpire(f.network, nullptr);
  // An empty lot gives the node a run in which to take up pending expiries.
  ASSERT_TRUE(f.lot({}).isDone());
  EXPECT_EQ((std::vector<int64_t>{11}), f.sink->expired);
  EXPECT_EQ(2u, f.node->records().size()) << "A2 still holds key A";
}

// When the window drops 11 first, key 1 has no entry left, so 12 is written with nothing to expire
// and the expired list still holds 11 alone.
TEST(UniqueTest, AKeyWhoseItemLeftItsWindowIsFreeAgain) {
  UniqueFixture f;
  ASSERT_TRUE(f.lot({11}).isDone());
  f.expiryOf(0).reallyExpire(f.network, nullptr);
  ASSERT_TRUE(f.lot({}).isDone());
  EXPECT_TRUE(f.node->records().empty()) << "an empty lot still drains the expiries";
  EXPECT_EQ((std::vector<int64_t>{11}), f.sink->expired);
  ASSERT_TRUE(f.lot({12}).isDone());
  EXPECT_EQ((std::vector<int64_t>{11, 12}), f.values());
  EXPECT_EQ((std::vector<int64_t>{11}), f.sink->expired) << "A2 came as the first item of key A";
}

// 12 has no expiry and so can never be seen to leave: it neither replaces 11 nor is replaced. 13
// does replace 11, which leaves 12, 21, 13 and records for 13 and 21.
TEST(UniqueTest, AnItemWithoutExpiryPassesInItsPlaceAndTakesNoKey) {
  UniqueFixture f;
  ASSERT_TRUE(f.lot({11, 12, 21, 13}, {12}).isDone());
  EXPECT_EQ((std::vector<int64_t>{12, 21, 13}), f.values());
  EXPECT_EQ(2u, f.node->records().size());
}

// The sink's input loses its flow when the node goes, so the test sees the deletion without
// touching the node, which may no longer be used by then.
TEST(UniqueTest, AnEmptyPartitionedUniqueQueuesItselfForDeletionAndAPlainOneStays) {
  for (const bool partitioned : {false, true}) {
    SCOPED_TRACE(partitioned ? "partitioned" : "plain");
    UniqueFixture f(partitioned);
    ASSERT_TRUE(f.lot({11}).isDone());
    ASSERT_NE(nullptr, f.sink->input().flow());
    // Takes away the only live item; the node can find itself empty only in the run that follows.
    f.expiryOf(0).reallyExpire(f.network, nullptr);
    ASSERT_TRUE(f.lot({}).isDone());
    EXPECT_EQ(partitioned, f.sink->input().flow() == nullptr) << "the node and its output flow went";
  }
}

// The same lot must give the same output whichever key waits: 12 still replaces 11, and 21 keeps
// its place before it.
TEST(UniqueTest, SuspendedKeysKeepTheItemsInOrder) {
  struct Case {
    const char* name;
    std::set<int64_t> suspendOn;
  };
  const Case cases[] = {{"first", {11}}, {"middle", {21}}, {"last", {12}}, {"all", {11, 21, 12}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFixture f(false, c.suspendOn);
    Result<void> r = f.lot({11, 21, 12});
    EXPECT_FALSE(r.isDone());
    // Items are held until each key is known, since a later one may still replace an earlier one.
    EXPECT_TRUE(f.node->output().flow()->items().empty()) << "nothing is written before the run completes";
    f.finish(std::move(r));
    // A further pass carries what the resumed run wrote on to the sink.
    ASSERT_TRUE(f.lot({}).isDone());
    EXPECT_EQ((std::vector<int64_t>{21, 12}), f.values());
    EXPECT_EQ(2u, f.node->records().size());
  }
}

// 21 is live from an earlier lot. In the second lot 11 gets its key, then 99 throws before
// anything is written, so the entry for 11 has to go while that of 21 remains.
TEST(UniqueTest, ARunEndedByAFailingKeyLeavesOnlyLiveKeys) {
  UniqueFixture f(false, {}, {99});
  ASSERT_TRUE(f.lot({21}).isDone());
  EXPECT_THROW(f.lot({11, 99}), std::runtime_error);
  ASSERT_EQ(1u, f.node->records().size()) << "the pending key A was forgotten, B stays";
  // An entry is a variant, and this form of get returns null unless it holds a Record, the form a
  // live item has.
  EXPECT_NE(nullptr, boost::get<UniqueDetails::Record>(&f.node->records().begin()->second)) << "B1 is still live";
  // Index 1 is 11, as 21 took index 0 in the first lot.
  EXPECT_EQ(nullptr, f.expiryOf(1).interests()) << "A1 never passed";
  EXPECT_EQ((std::vector<int64_t>{21}), f.values());
}

// A collection copies the live items' expiries with the node's interests;
// the keys' entries follow the copies, so a copied item that leaves still
// frees its key and a newer item still expires the copy.
TEST(UniqueTest, ACollectionKeepsEachKeyOnItsItemsCopiedRecord) {
  UniqueFixture f;
  ASSERT_TRUE(f.lot({11, 21}).isDone());
  // Only the mark walk is applied, and to this node alone; that is enough to have the records
  // copied.
  testsupport::CollectionState gc(f.instance);
  f.node->applyVisitor(gc.mark);
  ASSERT_EQ(2u, f.node->records().size());
  std::vector<Expiry*> copies;
  for (auto& [key, entry] : f.node->records()) {
    auto* live = boost::get<UniqueDetails::Record>(&entry);
    ASSERT_NE(nullptr, live);
    // Key 1 belongs to 11 at index 0 and key 2 to 21 at index 1. From here on the fixture's own
    // expiries are the old records, so the test goes on with the copies.
    EXPECT_NE(&f.expiryOf(key.i == 1 ? 0 : 1), live->expiry) << "the record was copied";
    // If the entry kept the old interest, a newer item would withdraw from the wrong record and
    // the copy would never be expired.
    ASSERT_EQ(live->interest, live->expiry->interests()) << "the entry holds the copied interest";
    EXPECT_EQ(f.node, live->interest->node);
    copies.push_back(live->expiry);
  }
  copies[0]->reallyExpire(f.network, nullptr);  // key 1's item leaves
  // This one run does two things: it takes up the end of key 1's item, and lets 22 replace 21
  // under key 2.
  ASSERT_TRUE(f.lot({22}).isDone());
  EXPECT_EQ(nullptr, copies[1]->interests()) << "B2 expired the copy of B1";
  ASSERT_EQ(1u, f.node->records().size());
  EXPECT_EQ(2, f.node->records().begin()->first.i);
}

// --- with-unique queries end to end, interpreted and native ---

// The items held at the snapshot keep their keys: after the restart a new
// item of a held key expires the recovered one, as without the restart.
TEST(PersistentUniqueTest, ARestartKeepsTheKeysOfTheHeldItems) {
  using Lines = std::vector<std::string>;
  // The sums are 1 and 1+2=3 before the restart. Then A's 5 expires the recovered 1 for 5+2=7, and
  // B's 7 expires 2 for 5+7=12. The window has room for three items, so a forgotten key would show
  // as 1+2+5=8.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "integer s; from t in all Tick() retain 3 with unique t.sym select sum(t.qty) : s "
      "{ print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {{"Tick(\"A\",5)"}, {"Tick(\"B\",7)"}}, streamtests::integerSum);
  EXPECT_EQ((streamtests::Printed{Lines{"1", "3"}, Lines{"7"}, Lines{"12"}}), printed);
}

class UniqueQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(UniqueQueryRunTest, PrintsOverOneItemPerKey) { runProgram(); }

// Three programs, each run with both values of the flag. RetainThreeSum: A's 2 replaces 1, then
// B's 5 makes 7. WindowFreesTheKey: A's 3 replaces 1 for 2+3=5, then C's 4 pushes out B's 2 for
// 3+4=7. ComputedKey: 11 and 12 both divide to 1, so 12 replaces 11 and 21+12=33.
INSTANTIATE_TEST_SUITE_P(
    Queries, UniqueQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainThreeSum",
                                      "integer s; from t in all Tick() retain 3 with unique t.sym "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"B\",5)"},
                                      {"1", "2", "7"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"WindowFreesTheKey",
                                      "integer s; from t in all Tick() retain 2 with unique t.sym "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)", "Tick(\"C\",4)"},
                                      {"1", "3", "5", "7"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"ComputedKey",
                                      "integer s; from t in all Tick() retain 4 with unique t.qty / 10 "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",11)", "Tick(\"B\",21)", "Tick(\"C\",12)"},
                                      {"11", "32", "33"},
                                      "using com.veloq.aggregates.sum;"}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
