// The window of a within clause with an every clause: items pend until the
// next batch time on the period's grid, are released together when not
// older than the duration, and leave at the first batch at which they are
// older; periods too small for the clock; end to end through ROZ programs.
#include "streams/windows/TimedEveryWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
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

// Builds a one-input window whose duration and period come from the two clause actions. Both
// actions read the fixture's fields when they are evaluated, not when the window is built.
class EveryWindowFixture : public testsupport::StreamNodeHarness<TimedEveryWindow> {
 public:
  // The definition and both actions have to be complete before build(), which makes the node from
  // them. The lambdas capture this, so the fixture must stay at one address while the window can
  // still evaluate a clause. The clock is put at 0 first, so the batch times 5, 10 and 15 in the
  // tests count from a known start.
  EveryWindowFixture(double d, double p) : StreamNodeHarness(1), duration(d), period(p) {
    definition.inputs[0].windowKind = StreamQueryDefinition::Within;
    durationAction = queries.clause("within");
    periodAction = queries.clause("every");
    definition.inputs[0].withinAction = durationAction;
    definition.inputs[0].everyAction = periodAction;
    definition.selectAction = queries.clause("select");
    runner.define(durationAction, [this](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
      return ZavuvivivuValue::fromFloat(duration);
    });
    runner.define(periodAction, [this](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
      return ZavuvivivuValue::fromFloat(period);
    });
    harness.context.setTime(0);
    window = build();
  }
  // The clock moves before the push, because the item's age is later counted from that time. A
  // failed ASSERT here returns from this helper only; the calling test goes on.
  void pushAt(double t, const std::vector<int64_t>& values) {
    harness.context.setTime(t);
    ASSERT_TRUE(push(values).isDone());
  }
  // Runs the network with no new input, so whatever happens in the window comes from its filed
  // batch time.
  void at(double t) {
    harness.context.setTime(t);
    ASSERT_TRUE(network.run(instance, t).isDone());
  }

  double duration;
  double period;
  ZavuvivivuActionNested* durationAction = nullptr;
  ZavuvivivuActionNested* periodAction = nullptr;
  testsupport::ActionRunner runner;
  TimedEveryWindow* window = nullptr;
};

// Table: steps at times (a lot, or a pass only), with what was written
// and what expired after each, and the batch time filed (0: none).
TEST(TimedEveryWindowTest, ReleasesAtBatchTimesAndExpiresWhatIsOlderThanTheDuration) {
  // An empty lot means a pass without input. The written and expired lists are running totals
  // since the fixture was made, so an unchanged list means that nothing new happened in that step.
  struct Step {
    double time;
    std::vector<int64_t> lot;
    std::vector<int64_t> written;
    std::vector<int64_t> expired;
    double next;
  };
  struct Case {
    const char* name;
    double duration;
    std::vector<Step> steps;
  };
  // With duration 10, the items of 1 and 3 have ages 4 and 2 at 5 and are released, ages 9 and 7
  // at 10 and stay, ages 14 and 12 at 15 and leave. With duration 4, the item of 1 is exactly 4
  // old at 5, which still counts as inside. With duration 2 that same age is too old, so the item
  // is neither written nor expired. In the last case item 2 arrives after the batch of 10 has run
  // and is released at 15, while item 1, then 14 old, leaves.
  const Case cases[] = {
      {"within 10 every 5, items at 1 and 3",
       10,
       {{1, {1}, {}, {}, 5},
        {3, {3}, {}, {}, 5},
        {5, {}, {1, 3}, {}, 10},
        {10, {}, {1, 3}, {}, 15},
        {15, {}, {1, 3}, {1, 3}, 0}}},
      {"within 4 every 5: age exactly D is released", 4, {{1, {1}, {}, {}, 5}, {5, {}, {1}, {}, 10}, {10, {}, {1}, {1}, 0}}},
      {"within 2 every 5: dropped unseen", 2, {{1, {1}, {}, {}, 5}, {5, {}, {}, {}, 0}}},
      {"an item at the batch time waits for the next",
       10,
       {{1, {1}, {}, {}, 5},
        {5, {}, {1}, {}, 10},
        {10, {}, {1}, {}, 15},
        {10, {2}, {1}, {}, 15},
        {15, {}, {1, 2}, {1}, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps the running totals and the clock of one case out of the
    // next.
    EveryWindowFixture f(c.duration, 5);
    EXPECT_EQ(11u, f.window->getTypeDiscriminant());
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.time);
      if (step.lot.empty()) {
        f.at(step.time);
      } else {
        f.pushAt(step.time, step.lot);
      }
      EXPECT_EQ(step.written, f.values());
      EXPECT_EQ(step.expired, f.sink->expired);
      // A next of 0 stands for no timer, which works because no batch in the table is expected at
      // 0. The armed flag and the place in the scheduling queue must agree after each step, and
      // the window goes idle once it neither holds nor awaits an item.
      EXPECT_EQ(step.next != 0, f.window->timerArmed());
      EXPECT_EQ(step.next != 0, f.window->inSchedulingQueue());
      if (step.next != 0) {
        EXPECT_EQ(step.next, f.window->wakeupTime());
      }
    }
  }
}

// After 15 the window is empty and nothing would wake it at 20, so the push itself has to start
// the batch that falls on that grid time. The batch runs without the arriving item, which then
// waits for 25.
TEST(TimedEveryWindowTest, AnInputOnTheGridWithNoTimerFiledBatchesAtOnce) {
  EveryWindowFixture f(10, 5);
  f.pushAt(1, {1});
  f.at(5);
  f.at(10);
  f.at(15);  // idle again: both expired, no timer
  ASSERT_FALSE(f.window->timerArmed());
  f.pushAt(20, {2});
  EXPECT_EQ(20, f.window->batchTime()) << "a batch ran at 20";
  EXPECT_EQ(2, f.window->pending()->value.i) << "its own item stays pending";
  EXPECT_EQ(25, f.window->wakeupTime());
}

// The clause values are checked while the network runs, so the exception comes out of the push or
// the pass and not out of the constructor.
TEST(TimedEveryWindowTest, AValueItCannotUseEndsTheInstance) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double duration;
    double period;
    double at;
    const char* message;
  };
  // NaN needs a check of its own because it compares false with 0 in either direction, and
  // infinity would pass a test for being positive. For 1e-20, doubles near 1 are about 2e-16
  // apart, so adding the period to 1 gives 1 again and the next batch time would never move past
  // the clock.
  const Case cases[] = {
      {10, 0, 1, "Every period function less than or equal to zero, killing the monitor instance."},
      {10, std::nan(""), 1, "Every period function not a number, killing the monitor instance."},
      {10, inf, 1, "Every period infinite, killing the monitor instance."},
      {-1, 5, 5, "Within window size function less than or equal to zero, killing the monitor instance."},
      // The next batch time after 1 on a grid of 1e-20 from 0 rounds to 1.
      {10, 1e-20, 1, "Every period function too small, killing the monitor instance."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EveryWindowFixture f(c.duration, c.period);
    ::testing::internal::CaptureStderr();
    try {
      // The negative duration is paired with a pass at 5, because the duration matters when a
      // batch measures the age of the pending item. The period cases need just the one push at 1.
      if (c.at == 5) {
        f.pushAt(1, {1});
        f.at(5);
      } else {
        f.harness.context.setTime(c.at);
        (void)f.push({1});
      }
      // Reached only when nothing was thrown, so a value that is silently accepted fails the test.
      ADD_FAILURE() << "the run went on";
    } catch (const InterpreterRuntimeException& e) {
      // Wrapping what() in a string makes the comparison one of text rather than of pointers.
      EXPECT_EQ(c.message, std::string(e.what()));
    }
    ::testing::internal::GetCapturedStderr();
  }
}

// After the batch at 5 the row holds 5 for that batch, 5 for the period and 10 for the next batch
// time filed.
TEST(TimedEveryWindowTest, PersistsTheLastBatchThePeriodAndTheFiledBatchTime) {
  EveryWindowFixture f(10, 5);
  f.pushAt(1, {1});
  f.at(5);
  static const persistence::TypeDisc kThreeFloats[] = {persistence::FLOAT, persistence::FLOAT, persistence::FLOAT};
  persistence::TypedValuesImpl<8, 1> row(kThreeFloats);
  row.checkSize(3);
  persistence::TypedValuesIterator cells{0, &row};
  visitors::Persist persist{&f.instance, &cells};
  f.window->applyVisitor(persist);
  // The index moves on with each cell written, so 3 shows that the visitor filled the row exactly.
  ASSERT_EQ(3u, cells.index);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&f.instance);
  std::vector<double> seen;
  // Reading does not move the index, so the loop rewinds it to 0 and steps it by hand.
  for (cells.index = 0; cells.index < 3; ++cells.index) seen.push_back(cells.getValue(args, nullptr).f);
  EXPECT_EQ((std::vector<double>{5, 5, 10}), seen);
}

// Both lists come back in row order with their times, the last batch, the
// period and the filed batch time; the next batch evaluates the duration.
TEST(TimedEveryWindowTest, RecoveryRestoresBothListsAndTheFiledBatchTime) {
  EveryWindowFixture f(10, 5);
  persistence::RecoveredObjects objects;
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&f.instance);
  Expiry released[2];
  static const persistence::TypeDisc kTimeAndOrder[] = {persistence::FLOAT, persistence::INTEGER};
  static const persistence::TypeDisc kValueAndTime[] = {persistence::INTEGER, persistence::FLOAT};
  // Feeds one stored item to the window. With an expiry the cells are a time and a row order, and
  // the item joins the released list; with a null expiry they are a value and a time, and the item
  // joins the pending list, placed by itemId. The index is rewound after the puts so that the
  // window reads from the first cell, and must end at 2.
  auto recoverRow = [&](const persistence::TypeDisc* types, ZavuvivivuValue a, ZavuvivivuValue b, Expiry* expiry,
                        uint64_t itemId) {
    persistence::TypedValuesImpl<8, 1> row(types);
    row.checkSize(2);
    persistence::TypedValuesIterator cells{0, &row};
    cells.put(a);
    cells.put(b);
    cells.index = 0;
    RecoverInterest item{nullptr, &cells, &args, &objects, expiry};
    item.itemId = itemId;
    f.window->applyVisitorImpl(item);
    EXPECT_EQ(2u, cells.index);
  };
  // Both pairs go in backwards, order 8 before 7 and item 5 before 4, so lists built by plain
  // appending would come out wrong.
  recoverRow(kTimeAndOrder, ZavuvivivuValue::fromFloat(3), ZavuvivivuValue::fromInt(8), &released[1], 0);
  recoverRow(kTimeAndOrder, ZavuvivivuValue::fromFloat(1), ZavuvivivuValue::fromInt(7), &released[0], 0);
  recoverRow(kValueAndTime, ZavuvivivuValue::fromInt(42), ZavuvivivuValue::fromFloat(7), nullptr, 5);
  recoverRow(kValueAndTime, ZavuvivivuValue::fromInt(41), ZavuvivivuValue::fromFloat(6), nullptr, 4);

  static const persistence::TypeDisc kThreeFloats[] = {persistence::FLOAT, persistence::FLOAT, persistence::FLOAT};
  persistence::TypedValuesImpl<8, 1> node(kThreeFloats);
  node.checkSize(3);
  persistence::TypedValuesIterator cells{0, &node};
  for (double v : {5.0, 5.0, 10.0}) cells.put(ZavuvivivuValue::fromFloat(v));
  cells.index = 0;
  visitors::Recover recover{&f.instance, &cells, &objects};
  // The node's own row is recovered after the item rows, with the cells in the order in which they
  // are persisted.
  f.window->applyVisitor(recover);

  EXPECT_EQ(5, f.window->batchTime());
  EXPECT_EQ(5, f.window->period());
  // The duration is not among the three stored cells, so it stays 0 until a batch evaluates the
  // clause.
  EXPECT_EQ(0, f.window->duration());
  // Recovery brings back the wake-up time of 10 while the timer does not yet count as armed; the
  // pass at 10 below still runs the batch.
  EXPECT_FALSE(f.window->timerArmed());
  EXPECT_EQ(10, f.window->wakeupTime());
  std::vector<Expiry*> window;
  for (const auto* e = f.window->window(); e != nullptr; e = e->next) window.push_back(e->expiry);
  EXPECT_EQ((std::vector<Expiry*>{&released[0], &released[1]}), window);
  std::vector<int64_t> pending;
  for (const auto* e = f.window->pending(); e != nullptr; e = e->next) pending.push_back(e->value.i);
  EXPECT_EQ((std::vector<int64_t>{41, 42}), pending);
  f.at(10);
  EXPECT_EQ(1u, f.runner.runs(f.durationAction)) << "the batch evaluates the duration again";
  // Items 41 and 42, from times 6 and 7, are 4 and 3 old at 10 and are released. The two items
  // recovered as already released are not written a second time.
  EXPECT_EQ((std::vector<int64_t>{41, 42}), f.values());
}

// --- within every end to end, interpreted and native ---

class TimedEveryQueryRunTest : public streamtests::QueryProgramTest {};

TEST_P(TimedEveryQueryRunTest, PrintsWhatEachBatchReleasesOrLetsGo) { runProgram(); }

// The line at 4.9 gives the window a chance to release too early, and the one at 20 a chance to
// let something go twice.
const std::vector<std::string> kTicksAtOneAndThree = {"&TIME(1)", "Tick(\"A\",1)", "&TIME(3)", "Tick(\"A\",3)",
                                                      "&TIME(4.9)", "&TIME(5)", "&TIME(10)", "&TIME(15)", "&TIME(20)"};

// Each program runs with both values of Bool(), giving six tests. The rstream program prints at 15
// and not at 10, because the items are only 9 and 7 old at 10. The last program expects no output
// at all, since its item is already 4 old at the first batch, against a duration of 2.
INSTANTIATE_TEST_SUITE_P(
    Queries, TimedEveryQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            streamtests::QueryProgram{"ReleasedTogether",
                               "integer q; from t in all Tick() within 10.0 every 5.0 select t.qty : q "
                               "{ print q.toString() + \" at \" + currentTime.toString(); }",
                               kTicksAtOneAndThree,
                               {"1 at 5", "3 at 5"}},
            streamtests::QueryProgram{"LeavingTogether",
                               "integer q; from t in all Tick() within 10.0 every 5.0 select rstream t.qty : q "
                               "{ print q.toString() + \" at \" + currentTime.toString(); }",
                               kTicksAtOneAndThree,
                               {"1 at 15", "3 at 15"}},
            streamtests::QueryProgram{"DroppedUnseen",
                               "integer q; from t in all Tick() within 2.0 every 5.0 select t.qty : q "
                               "{ print q.toString(); }",
                               {"&TIME(1)", "Tick(\"A\",1)", "&TIME(5)", "&TIME(10)"},
                               {}}),
        ::testing::Bool()),
    streamtests::programName);

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
