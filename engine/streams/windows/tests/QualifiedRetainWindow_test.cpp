// The retain clause behind a within clause: the time window's expiries
// passed on with an interest of their own, the oldest pushed out early
// telling only the nodes behind, and items the time window expired let go
// of; end to end through ROZ programs.
#include "streams/windows/QualifiedRetainWindow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "streams/tests/QueryProgramRun.h"
#include "testsupport/ActionRunner.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// Puts a QualifiedRetainWindow between a flow the test writes and a sink. The test plays the time
// window in front: it owns the expiries, writes them with the items and expires them itself. The
// retain size is fixed per fixture, as the callback copies it.
class QualifiedFixture : public testsupport::StreamNodeHarness<QualifiedRetainWindow> {
 public:
  explicit QualifiedFixture(int64_t size) : StreamNodeHarness(1) {
    definition.inputs[0].windowKind = StreamQueryDefinition::Within;
    definition.inputs[0].withinAction = queries.clause("within");
    definition.inputs[0].retainAction = queries.clause("retain");
    definition.selectAction = queries.clause("select");
    runner.define(definition.inputs[0].retainAction, [size](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
      return ZavuvivivuValue::fromInt(size);
    });
    window = build();
  }
  // One lot: value i + 1 with upstream[i], as the time window writes them.
  void push(std::vector<Expiry*> upstream, int64_t first = 1) {
    {
      // The inner block destroys the writer before the network runs, so the lot is finished by the
      // time the node reads it.
      Flow::NodeToFlow::Writer lot(writer, network);
      for (size_t i = 0; i < upstream.size(); ++i) lot.append(ZavuvivivuValue::fromInt(first + int64_t(i)), upstream[i]);
    }
    ASSERT_TRUE(network.run(instance, NAN).isDone());
  }

  testsupport::ActionRunner runner;
  QualifiedRetainWindow* window = nullptr;
};

TEST(QualifiedRetainWindowTest, PushesOutTheOldestTellingOnlyTheNodesBehind) {
  // With size 2, the lot of three skips item 1, the empty lot moves nothing, and item 4 pushes out
  // 2, leaving 3 and 4.
  QualifiedFixture f(2);
  EXPECT_EQ(9u, f.window->getTypeDiscriminant());
  Expiry upstream[3];
  f.push({&upstream[0], &upstream[1], &upstream[2]});
  EXPECT_EQ((std::vector<int64_t>{2, 3}), f.values()) << "only the newest two of the lot";
  f.push({});
  Expiry more[1];
  f.push({&more[0]}, 4);
  EXPECT_EQ((std::vector<int64_t>{2, 3, 4}), f.values());
  EXPECT_EQ((std::vector<int64_t>{2}), f.sink->expired) << "the oldest pushed out, the sink told once";
  EXPECT_EQ(nullptr, upstream[1].interests()) << "the time window finds it without interests";
  EXPECT_EQ(2u, f.window->count());
  // The sink received 2, 3 and 4, so the two still held start at its index 1.
  for (uint64_t k = 0; k < 2; ++k) EXPECT_EQ(f.sink->items[1 + k].expiry, f.window->expiry(k));
}

TEST(QualifiedRetainWindowTest, AnItemTheTimeWindowExpiredLeavesItsRing) {
  // Size 5 leaves room for both items, so only the time window can make one leave.
  QualifiedFixture f(5);
  Expiry upstream[2];
  f.push({&upstream[0], &upstream[1]});
  ASSERT_EQ(2u, f.window->count());
  // The time window's turn: every interest is told, this one's first.
  upstream[0].reallyExpire(f.network, nullptr);
  // The sink takes note of an expiry in its own run, so the network runs before the checks.
  ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
  EXPECT_EQ((std::vector<int64_t>{1}), f.sink->expired);
  EXPECT_EQ(1u, f.window->count());
  // The window holds the very expiry the test wrote, not one of its own making.
  EXPECT_EQ(&upstream[1], f.window->expiry(0));
}

class QualifiedQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(QualifiedQueryRunTest, PrintsWhatLeavesByCountOrByTime) { runProgram(); }

// In the first program tick 3 exceeds the size of 2 and pushes 1 out at time 1. Items 2 and 3,
// taken in at 1 with 10 seconds to stay, fall due at 11, and print 11 although the clock is sent
// on to 20. The second prints items as they enter, so those leaving print nothing.
INSTANTIATE_TEST_SUITE_P(
    Queries, QualifiedQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"ByCountThenByTime",
                             "integer q; from t in all Tick() within 10.0 retain 2 select rstream t.qty : q "
                             "{ print q.toString() + \" at \" + currentTime.toString(); }",
                             {"&TIME(1)", "Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)", "&TIME(20)"},
                             {"1 at 1", "2 at 11", "3 at 11"}},
            streamtests::QueryProgram{"Entering",
                             "integer q; from t in all Tick() within 10.0 retain 2 select t.qty : q "
                             "{ print q.toString(); }",
                             {"&TIME(1)", "Tick(\"A\",1)", "Tick(\"A\",2)", "Tick(\"A\",3)"},
                             {"1", "2", "3"}}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
