// The group node: one sub-network per key with a frame of its own, made by
// the definition's group factory on the key's first join; joins routed in
// order, also across a suspended key; ended groups made afresh and erased;
// the factory's failure and the log line of a new key; end to end, and
// across a restart.
#include "streams/keys/Group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/CollectionState.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ResumeToEnd.h"
#include "testsupport/SubNetworkProbe.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Values = std::vector<int64_t>;

// A Group over integer items keyed by their tens, whose groups are probes
// (none with an empty factory).
class GroupFixture : public testsupport::KeyedNodeFixture<Group> {
 public:
  // suspendOn and throwOn take items such as 11 or 21, not the keys 1 and 2 made from them.
  explicit GroupFixture(bool withFactory = true, std::set<int64_t> suspendOn = {}, std::set<int64_t> throwOn = {})
      : KeyedNodeFixture(
            &StreamQueryDefinition::groupKeyAction, nullptr,
            [withFactory](StreamQueryDefinition& definition, auto make) {
              // Left unset, the factory stays an empty function, and the first join of a new key
              // throws when it is called.
              if (withFactory) definition.groupFactory = StreamQueryDefinition::GroupFactory::of(make);
            },
            std::move(suspendOn), std::move(throwOn)) {}
};

TEST(GroupTest, EachKeyGetsAGroupOfItsOwnWhoseResultsMergeIntoTheOutput) {
  struct Case {
    const char* name;
    std::vector<Values> lots;
    std::map<int64_t, Values> perKey;
    Values made;  // the keys in the order their groups were made
  };
  // The tens of 11, 21, 12 are 1, 2, 1, so key 1 collects 11 and 12. In the second case 21, 11, 22
  // give 2, 1, 2, and made is {2, 1}: the order of first appearance, not of key value. The third
  // case spreads key 1 over two lots and expects the same group to go on.
  const Case cases[] = {
      {"a b a in one lot", {{11, 21, 12}}, {{1, {11, 12}}, {2, {21}}}, {1, 2}},
      {"b first", {{21, 11, 22}}, {{1, {11}}, {2, {21, 22}}}, {2, 1}},
      {"a key again in a later lot", {{11}, {21, 12}}, {{1, {11, 12}}, {2, {21}}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that groups of the previous one do not count among the
    // probes.
    GroupFixture f;
    EXPECT_EQ(18u, f.node->getTypeDiscriminant());
    EXPECT_EQ(1u, f.node->joinWidth());
    Values all;
    for (const Values& lot : c.lots) {
      ASSERT_TRUE(f.push(lot).isDone());
      all.insert(all.end(), lot.begin(), lot.end());
    }
    // An assertion that stops the test, since the loop below indexes probes by the length of made.
    ASSERT_EQ(c.made.size(), f.probes.size());
    for (size_t i = 0; i < c.made.size(); ++i) EXPECT_EQ(f.probeOf(c.made[i]), f.probes[i]) << "made in key order";
    for (const auto& [k, seen] : c.perKey) {
      ASSERT_NE(nullptr, f.probeOf(k));
      EXPECT_EQ(seen, f.probeOf(k)->seen) << "key " << k;
    }
    // In the first case key 1 gets both 11 and 12 yet runs once, so a group runs after its joins
    // are handed over and not once per join. Cases with several lots are left out, as a group may
    // run again for a later lot.
    if (c.lots.size() == 1) {
      for (testsupport::SubNetworkProbe* probe : f.probes) EXPECT_EQ(1, probe->runs) << "one run per pass";
    }
    // Both sides are sorted because the order in which different groups' results merge is not part
    // of this check.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, f.sorted());
  }
}

TEST(GroupTest, EveryGroupRunsOnAFrameOfItsOwnOverTheQuerysParameters) {
  GroupFixture f;
  // Set before the push, because the groups are made during it and take their copy of the
  // parameters then.
  f.params.values()[0] = ZavuvivivuValue::fromInt(77);  // an enclosing local of the query
  ASSERT_TRUE(f.push({11, 21}).isDone());
  ASSERT_EQ(2u, f.probes.size());
  Params::Storage* first = f.probes[0]->params.storage();
  Params::Storage* second = f.probes[1]->params.storage();
  ASSERT_NE(nullptr, first);
  EXPECT_NE(f.params.storage(), first) << "a clone, not the query's storage";
  EXPECT_NE(first, second);
  EXPECT_EQ(77, first->values()[0].i) << "the parameters are copied";
  EXPECT_EQ(f.params.storage()->slotCount(), first->slotCount());
  // The item slot is the last one, hence slotCount() - 1.
  EXPECT_EQ(0, first->values()[first->slotCount() - 1].i) << "the item slot starts empty";
}

TEST(GroupTest, AGroupsProjectionTakesTheOrdinalAfterTheNodes) {
  GroupFixture f;
  const uint64_t n = f.node->ordinal();
  // The node reserves two numbers: with n its own, the projection has n + 1 and the sink behind it
  // n + 2.
  EXPECT_EQ(n + 1, f.node->subOrdinal());
  EXPECT_EQ(n + 2, f.sink->ordinal()) << "the node after the group";
  ASSERT_TRUE(f.push({11, 21}).isDone());
  // Both groups' probes carry the same n + 1; the ordinal belongs to the place in the query, not
  // to the key.
  for (testsupport::SubNetworkProbe* probe : f.probes) {
    EXPECT_EQ(n + 1, probe->ordinal());
    EXPECT_EQ(0u, probe->index);
    EXPECT_EQ(f.owner.get(), probe->owner()) << "no sub-query in a plain instance";
  }
}

TEST(GroupTest, AnEndedGroupIsMadeAfreshByItsKeyAndLoggedAgain) {
  // Recording starts before the first push, so the line for the first group of key 1 is caught as
  // well as that for the second.
  testsupport::LogLineRecorder log{logging::LoggingService::DEBUG};
  GroupFixture f;
  ASSERT_TRUE(f.push({11, 21}).isDone());
  f.endSubNetwork(1);
  ASSERT_TRUE(f.push({12}).isDone());
  ASSERT_NE(nullptr, f.probeOf(1));
  // The old group had seen 11; finding 12 alone shows that nothing of it was carried over.
  EXPECT_EQ(Values{12}, f.probeOf(1)->seen) << "a new group";
  size_t made = 0;
  // The comparison adds 0 or 1 per line. Key 1 was made twice and key 2 does not match the text,
  // which gives 2.
  for (const std::string& line : log.lines()) made += line.find("Created new group for key 1") != std::string::npos;
  EXPECT_EQ(2u, made) << ::testing::PrintToString(log.lines());

  // Key 2 gets no further item, so its ended entry is still in the map until the Persist walk
  // removes it. Key 1 was made afresh and must survive that walk.
  f.endSubNetwork(2);
  visitors::Persist persist{&f.instance};
  f.node->applyVisitor(persist);
  ASSERT_EQ(1u, f.node->groups().size()) << "Persist erased the ended group";
  EXPECT_EQ(1, f.node->groups().begin()->first.i);
}

TEST(GroupTest, AnEmptyGroupFactoryFailsAndLeavesTheEntryUnconnected) {
  GroupFixture f(false);
  // Caught by hand instead of with EXPECT_THROW, so that the message can be checked too.
  try {
    f.push({11});
    FAIL() << "an empty factory made a group";
  } catch (const boost::bad_function_call& e) {
    EXPECT_STREQ("call to empty boost::function", e.what());
  }
  // The entry of key 1 is made before the factory is called and outlives the exception, with a
  // null flow because no sub-network was connected.
  ASSERT_EQ(1u, f.node->groups().size());
  EXPECT_EQ(nullptr, f.node->groups().begin()->second.flow());
}

TEST(GroupTest, ASuspendedKeyHoldsBackTheRestOfTheJoinsWhichFollowInOrder) {
  // Only the key of 11 suspends. Those of 21 and 12 could be had at once, so an empty probe list
  // shows that they do not overtake it.
  GroupFixture f(true, {11});
  Result<void> r = f.push({11, 21, 12});
  ASSERT_FALSE(r.isDone());
  EXPECT_TRUE(f.probes.empty()) << "no group before the key is known";
  EXPECT_TRUE(testsupport::resumeToEnd(std::move(r)).isDone());
  // Resuming finishes the keys; the network then runs so that the groups take their joins before
  // seen is compared.
  f.network.run(f.instance, NAN);
  ASSERT_EQ(2u, f.probes.size());
  EXPECT_EQ((Values{11, 12}), f.probeOf(1)->seen);
  EXPECT_EQ(Values{21}, f.probeOf(2)->seen);
}

TEST(GroupTest, AFailingKeyEndsTheRunButTheJoinsHandedOverBeforeItReachTheirGroups) {
  // 11 and 12 come before the failing 21 and must arrive. 13 has the key of a group that exists
  // but comes after the failure, so it must be absent, and key 2 never gets a group.
  GroupFixture f(true, {}, {21});
  EXPECT_THROW(f.push({11, 12, 21, 13}), std::runtime_error);
  f.network.run(f.instance, NAN);
  ASSERT_EQ(1u, f.probes.size());
  EXPECT_EQ((Values{11, 12}), f.probeOf(1)->seen);
}

// A collection erases the entries of ended sub-networks first and reaches
// the nodes of the live ones through their flows.
TEST(GroupTest, ACollectionErasesEndedEntriesAndReachesTheLiveSubNetworks) {
  GroupFixture f;
  ASSERT_TRUE(f.push({11, 21}).isDone());
  // Ended before the walk, so that one entry is due for erasing and one for marking in the same
  // pass.
  f.endSubNetwork(1);
  testsupport::CollectionState gc(f.instance);
  f.node->applyVisitor(gc.mark);
  ASSERT_EQ(1u, f.node->groups().size());
  EXPECT_EQ(2, f.node->groups().begin()->first.i);
  EXPECT_EQ(1u, f.probeOf(2)->markWord()) << "the live group's node was marked";
  // Clears the mark that the walk left on the nodes before the fixture goes away.
  f.network.resetMarks();
}

// --- grouped queries end to end, interpreted and native ---

TEST(PersistentGroupTest, ARestartKeepsEveryGroupsAggregatesAndItems) {
  using Lines = std::vector<std::string>;
  // The values tell kept sums from lost ones: after the restart A gives 1 + 3 = 4 and B gives 2 +
  // 5 = 7, where groups starting from nothing would print 3 and 5. B's 5 also fills the window of
  // four, so the next item has to push one out.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "integer s; from t in all Tick() retain 4 group by t.sym select sum(t.qty) : s "
      "{ print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {{"Tick(\"A\",3)"}, {"Tick(\"B\",5)"}, {"Tick(\"C\",1)"}},
      streamtests::integerSum);
  ASSERT_EQ(4u, printed.size());
  EXPECT_EQ((streamtests::Printed{Lines{"1", "2"}, Lines{"4"}, Lines{"7"}}),
            streamtests::Printed(printed.begin(), printed.begin() + 3));
  // C1 pushes A1 out of the window: A's group gives 3, C's new one 1.
  Lines last = printed[3];
  // One tick changes two groups here, and the order in which they print is left open.
  std::sort(last.begin(), last.end());
  EXPECT_EQ((Lines{"1", "3"}), last);
}

// A group row whose key object the store lost is skipped with a warning
// naming its table; the other groups recover as before.
TEST(PersistentGroupTest, ARowWithoutItsKeyObjectIsSkippedWithAWarning) {
  using Lines = std::vector<std::string>;
  streamtests::settleEngineLog();
  testsupport::LogLineRecorder log{logging::LoggingService::WARN};
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "integer s; from t in all Tick() retain 4 group by t.sym select sum(t.qty) : s "
      "{ print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {{"Tick(\"A\",3)"}}, streamtests::integerSum, {},
      [](testsupport::SnapshotStore& store, ZavuvivivuTypeDependent& monitor) {
        // Adds the bad row to the first query's own group table, next to the good rows of A and B.
        streamtests::addKeylessRow(store, esq::getStreamQueryDefinition(monitor, 0).persistData->groupTable);
      });
  // The 4 is the recovered 1 plus the new 3, so A's group came back in spite of the bad row beside
  // it.
  EXPECT_EQ((streamtests::Printed{Lines{"1", "2"}, Lines{"4"}}), printed);
  bool warned = false;
  for (const std::string& line : log.lines()) {
    // Both pieces must be in the same line; the table name between them is not compared.
    warned = warned || (line.find("group row 0 of table ") != std::string::npos && line.find("skipping") != std::string::npos);
  }
  EXPECT_TRUE(warned) << ::testing::PrintToString(log.lines());
}

class GroupQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(GroupQueryRunTest, PrintsEachGroupsAggregate) { runProgram(); }

// Each of the three programs runs with both values of Bool, six runs in all. With a window of four
// the last A gives 1 + 3 = 4. With a window of two it pushes the first A out, so the sum is 3,
// where an item that failed to leave its group would give 4. The window of three keeps all the
// ticks, and the key printed beside the sum gives A=4.
INSTANTIATE_TEST_SUITE_P(
    Queries, GroupQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainFourSum",
                                      "integer s; from t in all Tick() retain 4 group by t.sym "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)"},
                                      {"1", "2", "4"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"LeavingItemsLeaveTheirGroup",
                                      "integer s; from t in all Tick() retain 2 group by t.sym "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)"},
                                      {"1", "2", "3"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"KeyInTheSelect",
                                      "string s; from t in all Tick() retain 3 group by t.sym "
                                      "select t.sym + \"=\" + sum(t.qty).toString() : s { print s; }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)"},
                                      {"A=1", "B=2", "A=4"},
                                      "using com.veloq.aggregates.sum;"}),
        ::testing::Bool()),
    streamtests::programName);

TEST(GroupQueryLogTest, EachNewKeyIsLoggedOnce) {
  streamtests::settleEngineLog();
  testsupport::LogLineRecorder log{logging::LoggingService::DEBUG};
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out = roz.run(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\nmonitor M { action onload() {\n"
      "integer s; from t in all Tick() retain 4 group by t.sym select sum(t.qty) : s { print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)"});
  // Compared as a whole list, so that a program that fails shows its messages in the test output.
  EXPECT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "4"}), out.printed);
  size_t made = 0;
  for (const std::string& line : log.lines()) made += line.find("Created new group for key ") != std::string::npos;
  // Three ticks but two keys: the second A joins the group already there and must log nothing.
  EXPECT_EQ(2u, made) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
