// The every clause of a retain window: items held back until N gathered,
// whole batches released at once without expiries, the newest remainder
// held; sizes it cannot use; end to end through ROZ programs.
#include "streams/windows/EveryN.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "execution/InterpreterRuntimeException.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// Puts an EveryN node between a flow the test writes and a sink, with its every clause answered by
// a callback instead of a compiled program. The tests push lots, then compare what reached the
// sink with what the node still holds.
class EveryFixture : public testsupport::StreamNodeHarness<EveryN> {
 public:
  explicit EveryFixture(int64_t initial) : StreamNodeHarness(1), size(initial) {
    definition.inputs[0].windowKind = StreamQueryDefinition::Retain;
    sizeAction = queries.clause("every");
    definition.inputs[0].everyAction = sizeAction;
    definition.inputs[0].retainAction = queries.clause("retain");
    definition.selectAction = queries.clause("select");
    // The callback captures the fixture, not the number, so a test that assigns size changes what
    // the next evaluation gives.
    runner.define(sizeAction, [this](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
      return ZavuvivivuValue::fromInt(size);
    });
    node = build();
  }
  // Hides the harness's push of the same name and demands a finished run; a test that expects the
  // run to throw calls the harness's push itself.
  void push(const std::vector<int64_t>& values) { ASSERT_TRUE(StreamNodeHarness::push(values).isDone()); }
  std::vector<int64_t> held() const {
    std::vector<int64_t> out;
    for (ZavuvivivuValue v : node->held()) out.push_back(v.i);
    return out;
  }

  int64_t size;
  ZavuvivivuActionNested* sizeAction = nullptr;
  testsupport::ActionRunner runner;
};

// Table of N = 3: the lots pushed, what went on and what is held after.
TEST(EveryNTest, ReleasesWholeBatchesHeldItemsFirstAndHoldsTheNewestRemainder) {
  struct Case {
    const char* name;
    std::vector<std::vector<int64_t>> lots;
    std::vector<int64_t> written;
    std::vector<int64_t> held;
  };
  // Of held plus new items, the largest multiple of 3 goes on: 2 held and 5 new make 7, so 6 go,
  // starting with the two held, and item 7 stays.
  const Case cases[] = {
      {"one item per run", {{1}, {2}, {3}}, {1, 2, 3}, {}},
      {"seven into an empty buffer", {{1, 2, 3, 4, 5, 6, 7}}, {1, 2, 3, 4, 5, 6}, {7}},
      {"two held and five new", {{1, 2}, {3, 4, 5, 6, 7}}, {1, 2, 3, 4, 5, 6}, {7}},
      {"not yet a batch", {{1}, {2}}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EveryFixture f(3);
    EXPECT_EQ(5u, f.node->getTypeDiscriminant());
    for (const auto& lot : c.lots) f.push(lot);
    EXPECT_EQ(c.written, f.values());
    for (const auto& item : f.sink->items) EXPECT_EQ(nullptr, item.expiry) << "released items carry no expiry";
    EXPECT_EQ(c.held, f.held());
  }
}

// Both passes take 2 as the first size, so the second push releases 1 and 2 although size is 4 by
// then. The plain clause keeps 2 and releases 3 and 4 as well, after one evaluation. The other is
// evaluated a second time, gets 4, and holds 3 and 4 back as half a batch.
TEST(EveryNTest, TheSizeIsEvaluatedAgainAfterEachReleaseUnlessPlain) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "not plain");
    EveryFixture f(2);
    f.sizeAction->pureCode = plain;
    f.push({1});
    f.size = 4;   // what the clause gives from now on
    f.push({2});  // a release: a clause that is not plain is asked again
    f.push({3, 4});
    EXPECT_EQ(plain ? 1u : 2u, f.runner.runs(f.sizeAction));
    EXPECT_EQ(plain ? (std::vector<int64_t>{1, 2, 3, 4}) : (std::vector<int64_t>{1, 2}), f.values());
  }
}

// A batch of a hundred million would need a huge buffer if its slots were reserved up front; three
// items may take 8 at most.
TEST(EveryNTest, TheBufferGrowsWithTheItemsHeldNotWithTheSize) {
  EveryFixture f(100000000);
  f.push({1, 2, 3});
  EXPECT_GE(8u, f.node->slots());
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), f.held());
}

TEST(EveryNTest, ASizeBelowOneOrTooLargeEndsTheInstance) {
  struct Case {
    int64_t size;
    const char* message;
    const char* stderrLine;
  };
  const Case cases[] = {
      {0, "Every batch size function less than 1, killing the monitor instance.", ""},
      {int64_t{1} << 59, "Every batch size function too large, killing the monitor instance.",
       "Every batch size function too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EveryFixture f(c.size);
    ::testing::internal::CaptureStderr();
    // The harness's push is called directly because the exception has to come out of it.
    // ADD_FAILURE does not return, so the captured stderr is collected below on either path.
    try {
      (void)f.StreamNodeHarness::push({1});
      ADD_FAILURE() << "the run went on";
    } catch (const InterpreterRuntimeException& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
      EXPECT_STREQ("IllegalArgumentException", e.getType());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A result of 0 means the output starts with the expected line, so whatever is logged after it
    // does not matter.
    EXPECT_EQ(0u, err.find(c.stderrLine)) << err;
    EXPECT_TRUE(f.held().empty());
    EXPECT_TRUE(f.values().empty());
  }
}

TEST(EveryNTest, PersistsItsBatchSize) {
  EveryFixture f(3);
  f.push({1});
  static const persistence::TypeDisc kOneInteger[] = {persistence::INTEGER};
  persistence::TypedValuesImpl<8, 1> row(kOneInteger);
  row.checkSize(1);
  persistence::TypedValuesIterator cells{0, &row};
  visitors::Persist persist{&f.instance, &cells};
  f.node->applyVisitor(persist);
  ASSERT_EQ(1u, cells.index);
  // Writing moved the cursor past the one cell, so it goes back to 0 to read the value stored.
  cells.index = 0;
  EXPECT_EQ(3, cells.getValue(MThread::getCorrObjConsArgs(&f.instance), nullptr).i);
}

// Held items recovered out of order come back in ordinal order; rows
// with an expiry belong to the window behind and are not held here.
TEST(EveryNTest, RecoveryHoldsTheRecoveredItemsInOrdinalOrder) {
  EveryFixture f(3);
  persistence::RecoveredObjects objects;
  static const persistence::TypeDisc kOneInteger[] = {persistence::INTEGER};
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&f.instance);
  // The later ordinal comes first: 12 with value 20, then 11 with value 10, so keeping the order
  // of arrival would show as 20, 10 below.
  for (const auto& [ordinal, value] : {std::pair<uint64_t, int64_t>{12, 20}, {11, 10}}) {
    persistence::TypedValuesImpl<8, 1> row(kOneInteger);
    row.checkSize(1);
    persistence::TypedValuesIterator cells{0, &row};
    cells.put(ZavuvivivuValue::fromInt(value));
    cells.index = 0;
    RecoverInterest item{nullptr, &cells, &args, &objects, nullptr};
    item.itemId = ordinal;
    f.node->applyVisitorImpl(item);
    EXPECT_EQ(1u, cells.index);
  }
  persistence::TypedValuesImpl<8, 1> node(kOneInteger);
  node.checkSize(1);
  persistence::TypedValuesIterator cells{0, &node};
  cells.put(ZavuvivivuValue::fromInt(3));
  cells.index = 0;
  visitors::Recover recover{&f.instance, &cells, &objects};
  f.node->applyVisitor(recover);
  // No run has evaluated the clause yet, so the 3 comes from the node's cell.
  EXPECT_EQ(3, f.node->batchSize());
  EXPECT_EQ((std::vector<int64_t>{10, 20}), f.held());
  f.push({30});
  EXPECT_EQ((std::vector<int64_t>{10, 20, 30}), f.values()) << "the recovered items complete the batch";
}

// --- every clauses end to end, interpreted and native ---

class EveryQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(EveryQueryRunTest, PrintsEachBatchAsItIsReleased) { runProgram(); }

// Each program runs once per value of Bool. In the first, ticks 4 and 5 stay held as an unfinished
// batch, so only 1 to 3 print. In the second, rstream prints items as they leave: the batch 1, 2
// fills the window, 3 waits, and 4 completes the batch that pushes 1 and 2 out.
INSTANTIATE_TEST_SUITE_P(
    Queries, EveryQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"RetainThreeEveryThree",
                         "integer q; from t in all Tick() retain 3 every 3 select t.qty : q { print q.toString(); }",
                         {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)", "Tick(\"A\",4)", "Tick(\"A\",5)"},
                         {"1", "2", "3"}},
            streamtests::QueryProgram{"LeavingInBatches",
                         "integer q; from t in all Tick() retain 2 every 2 select rstream t.qty : q "
                         "{ print q.toString(); }",
                         {"Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)", "Tick(\"A\",4)"},
                         {"1", "2"}}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
