// The partition node: one sub-network per key made by the input's partition
// factory on the key's first item, items routed in order (also across a
// suspended key), dead partitions reconnected and then erased, the
// factory's failure, the log line of a new key; end to end, and across a
// restart.
#include "streams/keys/Partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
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

// A Partition over integer items keyed by their tens, whose partitions are
// probes (none with an empty factory).
class PartitionFixture : public testsupport::KeyedNodeFixture<Partition> {
 public:
  // The two sets name whole items, not keys: with 12 in throwOn, 11 still routes to key 1 although
  // both share the tens digit.
  explicit PartitionFixture(bool withFactory = true, std::set<int64_t> suspendOn = {}, std::set<int64_t> throwOn = {})
      : KeyedNodeFixture(
            nullptr, &StreamQueryDefinition::Input::partitionKeyAction,
            [withFactory](StreamQueryDefinition& definition, auto make) {
              // Without the factory the input is otherwise complete, so a new key gets as far as
              // asking for its partition and fails there.
              if (withFactory) definition.inputs[0].partitionFactory = StreamQueryDefinition::PartitionFactory::of(make);
            },
            std::move(suspendOn), std::move(throwOn)) {}
  // Takes the result by value because resuming uses it up; callers move theirs in and must not
  // touch it afterwards.
  void finish(Result<void> r) { EXPECT_TRUE(testsupport::resumeToEnd(std::move(r)).isDone()); }
};

// Order is checked inside each partition only. How the partitions interleave in the output is left
// open, so the merged items are compared as a sorted whole.
TEST(PartitionTest, EachKeyGetsItsOwnSubNetworkWhoseItemsMergeIntoTheOutput) {
  struct Case {
    const char* name;
    // Each inner list is one push and so one pass of the network; splitting the same items over
    // more lots changes the expected run counts.
    std::vector<Values> lots;
    // Maps a key (the item's tens) to the items its probe should see, in arrival order over all
    // the lots.
    std::map<int64_t, Values> perKey;
  };
  // In the last case key 1 gets 11 from the first lot and 12 from the second, so its one probe
  // runs twice. Key 2 also runs twice, for 21 and 22, and key 3 once, for 31.
  const Case cases[] = {
      {"a b a in one lot", {{11, 21, 12}}, {{1, {11, 12}}, {2, {21}}}},
      {"one key", {{11, 12, 13}}, {{1, {11, 12, 13}}}},
      {"consecutive runs", {{11, 12, 21, 22}}, {{1, {11, 12}}, {2, {21, 22}}}},
      {"a key again in a later lot", {{11, 21}, {12}, {31, 22}}, {{1, {11, 12}}, {2, {21, 22}}, {3, {31}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    EXPECT_EQ(0u, f.node->getTypeDiscriminant());
    Values all;
    for (const Values& lot : c.lots) {
      ASSERT_TRUE(f.push(lot).isDone());
      all.insert(all.end(), lot.begin(), lot.end());
    }
    // Counts the probes ever needed: the last case has five items in three lots but only three
    // keys, so a partition made anew for a returning key would show here.
    ASSERT_EQ(c.perKey.size(), f.probes.size()) << "one partition per key, made once";
    for (const auto& [k, seen] : c.perKey) {
      testsupport::SubNetworkProbe* probe = f.probeOf(k);
      ASSERT_NE(nullptr, probe) << k;
      EXPECT_EQ(seen, probe->seen) << "key " << k << ": its items, in order";
      // Counts lots, not items: {11, 21, 12} holds two items of key 1 yet adds one run, and the
      // lot {12} adds none for key 2.
      EXPECT_EQ(static_cast<int>(std::count_if(c.lots.begin(), c.lots.end(), [&](const Values& lot) {
                  return std::any_of(lot.begin(), lot.end(), [&](int64_t v) { return v / 10 == k; });
                })),
                probe->runs)
          << "a partition runs once per pass that gave it items";
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, f.sorted()) << "every item reached the output once";
  }
}

// The node sits at n and its successor at n + 4, which leaves n + 1 to n + 3 for the nodes inside
// a partition. Each partition starts again at n + 1, so an ordinal alone does not tell two
// partitions apart.
TEST(PartitionTest, APartitionsNodesAreNumberedFromTheOrdinalsTheNodeReserved) {
  PartitionFixture f;
  const uint64_t n = f.node->ordinal();
  EXPECT_EQ(n + 1, f.node->subOrdinal());
  EXPECT_EQ(n + 4, f.sink->ordinal()) << "the node after the partition";
  ASSERT_TRUE(f.push({11, 21}).isDone());
  ASSERT_EQ(2u, f.probes.size());
  for (testsupport::SubNetworkProbe* probe : f.probes) {
    EXPECT_EQ(n + 1, probe->ordinal()) << "every partition numbers its nodes alike";
    EXPECT_EQ(0u, probe->index) << "a fresh node index per partition";
    EXPECT_EQ(f.owner.get(), probe->owner()) << "a plain instance's partitions share the query's owner";
  }
  // The sink holds n + 4, so n + 5 was already next before the push. Had the two partitions drawn
  // ordinals from the network, this would have moved on.
  EXPECT_EQ(n + 5, f.network.nextOrdinal()) << "partitions take no ordinals of the network";
}

// Covers both fates of an entry whose sub-network has ended: a new item of the key connects it
// again, or a visitor's walk removes it.
TEST(PartitionTest, APartitionWhoseSubNetworkWentIsRemadeByItsKeyAndErasedByPersist) {
  PartitionFixture f;
  ASSERT_TRUE(f.push({11, 21}).isDone());
  ASSERT_NE(nullptr, f.probeOf(1));
  f.endSubNetwork(1);
  // The map still counts key 1, although its probe is gone. Code that goes through partitions()
  // must therefore expect entries without a live sub-network.
  ASSERT_EQ(2u, f.node->partitions().size()) << "the dead entry stays until a walk erases it";
  EXPECT_EQ(nullptr, f.probeOf(1));

  // 12 has the same key as 11, so it meets the entry left behind. The new probe has seen 12 alone,
  // which shows that nothing of the ended sub-network's state is carried over.
  ASSERT_TRUE(f.push({12}).isDone());
  testsupport::SubNetworkProbe* again = f.probeOf(1);
  ASSERT_NE(nullptr, again) << "the key's next item made a new partition";
  EXPECT_EQ(Values{12}, again->seen);

  f.endSubNetwork(1);
  // The visitor is applied to this node directly, with no snapshot around it, because the erasing
  // happens in the node's own handling of the walk.
  visitors::Persist persist{&f.instance};
  f.node->applyVisitor(persist);
  ASSERT_EQ(1u, f.node->partitions().size()) << "Persist erased the dead entry";
  // The survivor is key 2, the tens of 21, whose sub-network was never ended.
  EXPECT_EQ(2, f.node->partitions().begin()->first.i);
}

TEST(PartitionTest, AnEmptyPartitionFactoryFailsAndLeavesTheEntryUnconnected) {
  PartitionFixture f(false);
  // A try block in place of EXPECT_THROW lets the test check the message as well as the type.
  try {
    f.push({11});
    FAIL() << "an empty factory made a partition";
  } catch (const boost::bad_function_call& e) {
    EXPECT_STREQ("call to empty boost::function", e.what());
  }
  // The failure does not roll the map back: key 1 stays as an entry with a null flow, so readers
  // of partitions() must check the flow before using it.
  ASSERT_EQ(1u, f.node->partitions().size());
  EXPECT_EQ(nullptr, f.node->partitions().begin()->second.flow());
}

// The key of 21 waits while 12 and 22 are still unrouted. Routing them ahead of it would put 22
// before 21 in partition 2, so the rest of the lot has to wait too.
TEST(PartitionTest, ASuspendedKeyHoldsBackTheRestOfTheLotWhichFollowsInOrder) {
  PartitionFixture f(true, {21});
  Result<void> r = f.push({11, 21, 12, 22});
  ASSERT_FALSE(r.isDone());
  // This includes 11, whose key was already known: its partition does not run while the node's own
  // run is suspended.
  EXPECT_TRUE(f.values().empty()) << "nothing reached the output while the key waited";
  f.finish(std::move(r));
  // One more pass without new items, so that whatever the resumed run routed has reached the
  // probes before they are read.
  f.network.run(f.instance, NAN);
  ASSERT_NE(nullptr, f.probeOf(1));
  ASSERT_NE(nullptr, f.probeOf(2));
  EXPECT_EQ((Values{11, 12}), f.probeOf(1)->seen);
  EXPECT_EQ((Values{21, 22}), f.probeOf(2)->seen);
}

// 11 and 21 are routed, 12 throws, and 31 is never looked at. Only the keys 1 and 2 therefore have
// partitions, and 12 itself is in neither.
TEST(PartitionTest, AFailingKeyEndsTheRunButTheItemsRoutedBeforeItReachTheirPartitions) {
  PartitionFixture f(true, {}, {12});
  EXPECT_THROW(f.push({11, 21, 12, 31}), std::runtime_error);
  // The exception left the first run early, so a second pass is what brings the routed items to
  // their partitions.
  f.network.run(f.instance, NAN);
  ASSERT_EQ(2u, f.probes.size()) << "no partition for the items after the failure";
  EXPECT_EQ(Values{11}, f.probeOf(1)->seen);
  EXPECT_EQ(Values{21}, f.probeOf(2)->seen);
}

// 11 is routed before 21 suspends. Abandoning the run must not lose it, even though the routing
// never reaches its normal end.
TEST(PartitionTest, ADroppedContinuationStillHandsOverTheItemsRoutedBeforeIt) {
  PartitionFixture f(true, {21});
  Result<void> r = f.push({11, 21});
  ASSERT_FALSE(r.isDone());
  // Deleting the continuation ends the suspended run without resuming it. The result still holds
  // the old pointer, so it must not be used from here on.
  delete r.continuation();
  f.network.run(f.instance, NAN);
  ASSERT_NE(nullptr, f.probeOf(1));
  EXPECT_EQ(Values{11}, f.probeOf(1)->seen);
}

TEST(PartitionTest, ANewKeyIsLoggedAtDebugWithItsText) {
  testsupport::LogLineRecorder log{logging::LoggingService::DEBUG};
  PartitionFixture f;
  ASSERT_TRUE(f.push({11, 21, 12}).isDone());
  std::vector<std::string> made;
  for (const std::string& line : log.lines()) {
    // Other debug lines may be recorded too, so only those with this text are counted.
    if (line.find("Created new partition for key ") != std::string::npos) made.push_back(line);
  }
  // Three items but two keys: 12 finds the partition that 11 made and logs nothing.
  ASSERT_EQ(2u, made.size()) << ::testing::PrintToString(log.lines());
  // The lines follow the order in which the keys first appear in the lot.
  EXPECT_NE(std::string::npos, made[0].find("Created new partition for key 1"));
  EXPECT_NE(std::string::npos, made[1].find("Created new partition for key 2"));
}

TEST(PartitionTest, AKeyTextIsNotMadeWhenDebugIsOff) {
  testsupport::LogLineRecorder log{logging::LoggingService::INFO};
  PartitionFixture f;
  ASSERT_TRUE(f.push({11}).isDone());
  // The partition for key 1 is still made at this level; only its log line must stay away.
  for (const std::string& line : log.lines()) EXPECT_EQ(std::string::npos, line.find("Created new partition"));
}

// A collection erases the entries of ended sub-networks first and reaches
// the nodes of the live ones through their flows.
TEST(PartitionTest, ACollectionErasesEndedEntriesAndReachesTheLiveSubNetworks) {
  PartitionFixture f;
  ASSERT_TRUE(f.push({11, 21}).isDone());
  // Leaves one ended entry and one live one, so a single walk has to both erase and descend.
  f.endSubNetwork(1);
  testsupport::CollectionState gc(f.instance);
  f.node->applyVisitor(gc.mark);
  // The mark walk itself drops key 1, before any later phase of a collection.
  ASSERT_EQ(1u, f.node->partitions().size());
  EXPECT_EQ(2, f.node->partitions().begin()->first.i);
  EXPECT_EQ(1u, f.probeOf(2)->markWord()) << "the live partition's node was marked";
  f.network.resetMarks();
}

// --- partitioned queries end to end, interpreted and native ---

TEST(PersistentPartitionTest, ARestartKeepsEachPartitionsWindow) {
  using Lines = std::vector<std::string>;
  // Each partition keeps its last item and the sum runs over all of them: 1, 1+2=3, then A's 5
  // replaces 1 for 5+2=7, B's 7 gives 5+7=12, and C adds 1 for 13. If the windows were lost, the
  // first line after the restart would be 5; if A's old item were kept beside the new one, it
  // would be 8.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "integer s; from t in all Tick() partition by t.sym retain 1 select sum(t.qty) : s "
      "{ print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {{"Tick(\"A\",5)"}, {"Tick(\"B\",7)"}, {"Tick(\"C\",1)"}},
      streamtests::integerSum);
  EXPECT_EQ((streamtests::Printed{Lines{"1", "3"}, Lines{"7"}, Lines{"12"}, Lines{"13"}}), printed);
}

// A partition row whose key object the store lost is skipped with a
// warning naming its table; the other partitions recover as before.
TEST(PersistentPartitionTest, ARowWithoutItsKeyObjectIsSkippedWithAWarning) {
  using Lines = std::vector<std::string>;
  streamtests::settleEngineLog();
  testsupport::LogLineRecorder log{logging::LoggingService::WARN};
  // The sums are those of an undisturbed restart: 7 is A's new 5 plus B's recovered 2, so both
  // real partitions came back despite the extra row.
  const streamtests::Printed printed = streamtests::printedAcrossRestart(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\n"
      "persistent monitor M { action onload() {\n"
      "integer s; from t in all Tick() partition by t.sym retain 1 select sum(t.qty) : s "
      "{ print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)"}, {{"Tick(\"A\",5)"}}, streamtests::integerSum, {},
      [](testsupport::SnapshotStore& store, ZavuvivivuTypeDependent& monitor) {
        // The monitor has one query with one input, hence the two zero indexes. The table is taken
        // from the definition, so the test does not depend on how it is named.
        streamtests::addKeylessRow(store,
                                   esq::getStreamQueryDefinition(monitor, 0).inputs[0].persistData->partitionTable);
      });
  EXPECT_EQ((streamtests::Printed{Lines{"1", "3"}, Lines{"7"}}), printed);
  bool warned = false;
  for (const std::string& line : log.lines()) {
    // All three pieces must stand on the same line; the table's own name is not pinned down.
    warned = warned || (line.find("partition row 0 of table ") != std::string::npos &&
                        line.find(" partition") != std::string::npos && line.find("skipping") != std::string::npos);
  }
  EXPECT_TRUE(warned) << ::testing::PrintToString(log.lines());
}

class PartitionQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(PartitionQueryRunTest, PrintsOverEachKeysOwnWindow) { runProgram(); }

// Five programs, each run with both values of the flag. RetainTwoSum: A holds 1 and 2, B adds 10
// for 13, then A's 4 pushes out 1, so 2+4+10=16. PartitionedUnique: the second A,1 replaces the
// first, while B's 1 has its own key space and counts, giving 2. RetainEveryPerKey prints only
// when one key has two items: A gives 1+3=4, then B adds 2+4 for 10.
INSTANTIATE_TEST_SUITE_P(
    Queries, PartitionQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainOneSum",
                                      "integer s; from t in all Tick() partition by t.sym retain 1 "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",5)"},
                                      {"1", "3", "7"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"RetainTwoSum",
                                      "integer s; from t in all Tick() partition by t.sym retain 2 "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"B\",10)", "Tick(\"A\",4)"},
                                      {"1", "3", "13", "16"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"PartitionedUnique",
                                      "integer s; from t in all Tick() partition by t.sym retain 3 with unique t.qty "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"A\",1)", "Tick(\"B\",1)", "Tick(\"A\",2)"},
                                      {"1", "1", "2", "4"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"RetainEveryPerKey",
                                      "integer s; from t in all Tick() partition by t.sym retain 2 every 2 "
                                      "select sum(t.qty) : s { print s.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)", "Tick(\"B\",4)"},
                                      {"4", "10"},
                                      "using com.veloq.aggregates.sum;"},
            streamtests::QueryProgram{"SelectPerItem",
                                      "integer d; from t in all Tick() partition by t.sym retain 1 "
                                      "select t.qty * 2 : d { print d.toString(); }",
                                      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",3)"},
                                      {"2", "4", "6"}}),
        ::testing::Bool()),
    streamtests::programName);

TEST(PartitionQueryLogTest, EachNewKeyIsLoggedOnce) {
  streamtests::settleEngineLog();
  testsupport::LogLineRecorder log{logging::LoggingService::DEBUG};
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out = roz.run(
      "using com.veloq.aggregates.sum;\nevent Tick { string sym; integer qty; }\nmonitor M { action onload() {\n"
      "integer s; from t in all Tick() partition by t.sym retain 1 select sum(t.qty) : s { print s.toString(); } } }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"A\",5)"});
  // Compared as a list, so a failure prints the errors themselves.
  EXPECT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ((std::vector<std::string>{"1", "3", "7"}), out.printed);
  size_t made = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("Created new partition for key ") != std::string::npos) ++made;
  }
  // The third event belongs to A, whose partition exists by then, so three events leave two lines.
  EXPECT_EQ(2u, made) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
