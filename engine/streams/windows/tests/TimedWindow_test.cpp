// The window of a within clause: each item held for the duration on the
// context's clock, leaving at exactly its age D, the node woken when its
// oldest item falls due; durations it cannot use, its persisted cell and
// its recovery; end to end through ROZ programs with clock lines.
#include "streams/windows/TimedWindow.h"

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
#include "testsupport/ActionRunner.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StreamNodeHarness.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// A timed window whose duration is what duration holds when evaluated.
class TimedFixture : public testsupport::StreamNodeHarness<TimedWindow> {
 public:
  // The action reads the duration field at each evaluation, so a test can change the field after
  // the window is built and see the new value at the next evaluation. The definition must be
  // filled in before build().
  explicit TimedFixture(double initial) : StreamNodeHarness(1), duration(initial) {
    definition.inputs[0].windowKind = StreamQueryDefinition::Within;
    durationAction = queries.clause("within");
    definition.inputs[0].withinAction = durationAction;
    definition.selectAction = queries.clause("select");
    runner.define(durationAction, [this](MThread&, ZavuvivivuValue*) -> MThread::RunResult {
      return ZavuvivivuValue::fromFloat(duration);
    });
    window = build();
  }
  // A lot at time t (the context's clock moved there first).
  void pushAt(double t, const std::vector<int64_t>& values) {
    harness.context.setTime(t);
    // ASSERT_TRUE leaves only this helper when it fails, so the checks in the calling test still
    // run.
    ASSERT_TRUE(push(values).isDone());
  }
  // A pass at time t: what is due wakes.
  void at(double t) {
    harness.context.setTime(t);
    ASSERT_TRUE(network.run(instance, t).isDone());
  }

  // Read by the clause action through the captured this; assigning to it does not by itself wake
  // or refile the window.
  double duration;
  ZavuvivivuActionNested* durationAction = nullptr;
  testsupport::ActionRunner runner;
  TimedWindow* window = nullptr;
};

// The due time is 100 + 10 = 110, and the boundary belongs to leaving: at 109.999 the item is
// held, at 110 it is gone.
TEST(TimedWindowTest, AnItemLeavesWhenItIsExactlyTheDurationOld) {
  TimedFixture f(10);
  EXPECT_EQ(10u, f.window->getTypeDiscriminant());
  f.pushAt(100, {1});
  EXPECT_EQ((std::vector<int64_t>{1}), f.values());
  EXPECT_EQ(110, f.window->wakeupTime());
  EXPECT_TRUE(f.window->inSchedulingQueue());
  // An extra activation with no new input, the clock still at 100, must neither expire the item
  // nor disturb its due time.
  f.window->activateImpl(f.network);
  f.at(109.999);
  EXPECT_TRUE(f.sink->expired.empty()) << "still held at 109.999";
  f.at(110);
  EXPECT_EQ((std::vector<int64_t>{1}), f.sink->expired);
  EXPECT_EQ(0u, f.window->count());
  EXPECT_FALSE(f.window->inSchedulingQueue()) << "nothing left to wake for";
}

// Table: lots at their times, a pass at each wake-up; what expired at each.
TEST(TimedWindowTest, ExpiresInOrderAtEachDueTimeAndFilesTheNext) {
  // The expired list is a running total for the case, which is why the step at 115 expects both 1
  // and 2.
  struct Step {
    double time;
    std::vector<int64_t> lot;  // empty: a pass only
    std::vector<int64_t> expired;
    double wakeup;  // 0: none filed
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The oldest item alone decides the wake-up. A second item at 105 leaves it at 110, and once
  // item 1 has gone it moves to 105 + 10 = 115. A pass at 130 finds both due times, 110 and 115,
  // behind it and lets both items go in that one run, oldest first.
  const Case cases[] = {
      {"three in one lot share a due time",
       {{100, {1, 2, 3}, {}, 110}, {110, {}, {1, 2, 3}, 0}}},
      {"items at 100 and 105",
       {{100, {1}, {}, 110}, {105, {2}, {}, 110}, {110, {}, {1}, 115}, {115, {}, {1, 2}, 0}}},
      {"a late pass expires what was due by then",
       {{100, {1}, {}, 110}, {105, {2}, {}, 110}, {130, {}, {1, 2}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedFixture f(10);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.time);
      if (step.lot.empty()) {
        f.at(step.time);
      } else {
        f.pushAt(step.time, step.lot);
      }
      EXPECT_EQ(step.expired, f.sink->expired);
      // A wakeup of 0 means that the node must be out of the queue; the time itself is then not
      // compared, as an empty window has nothing to wait for.
      EXPECT_EQ(step.wakeup != 0, f.window->inSchedulingQueue());
      if (step.wakeup != 0) {
        EXPECT_EQ(step.wakeup, f.window->wakeupTime());
      }
    }
  }
}

// Items keep their arrival time and their due time follows the current duration, so the item of
// 100 moves from 110 to 100 + 20 = 120.
TEST(TimedWindowTest, ALongerDurationMovesTheWakeUp) {
  TimedFixture f(10);
  f.pushAt(100, {1});
  f.duration = 20;
  // The activation lets the node evaluate the clause again. Without it or a new input, the node
  // would next wake at the old due time of 110.
  f.window->activateImpl(f.network);
  f.at(105);
  EXPECT_TRUE(f.sink->expired.empty());
  EXPECT_EQ(120, f.window->wakeupTime());
  // If the old entry were still filed, this pass would wake the node at 110.
  f.at(110);
  EXPECT_TRUE(f.sink->expired.empty()) << "the old due time no longer wakes it";
  f.at(120);
  EXPECT_EQ((std::vector<int64_t>{1}), f.sink->expired);
}

// An action marked pureCode is evaluated once and its result kept; otherwise each push evaluates
// it again, giving three runs for three pushes. The times 1 to 3 lie well inside the duration of
// 10, so no expiry pass adds to the count.
TEST(TimedWindowTest, APlainDurationIsEvaluatedOnce) {
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "not plain");
    TimedFixture f(10);
    // The flag has to be set before the first push, which is the first to evaluate the duration.
    f.durationAction->pureCode = plain;
    f.pushAt(1, {1});
    f.pushAt(2, {2});
    f.pushAt(3, {3});
    EXPECT_EQ(plain ? 1u : 3u, f.runner.runs(f.durationAction));
  }
}

// The first push succeeds with duration 10, so the window already holds an item when the duration
// turns bad.
TEST(TimedWindowTest, ADurationItCannotUseEndsTheInstanceWithTheWindowUnchanged) {
  struct Case {
    double duration;
    const char* message;
  };
  // 0 is refused together with the negative values. NaN and infinity have their own messages
  // because neither is less than or equal to zero.
  const Case cases[] = {
      {0, "Within window size function less than or equal to zero, killing the monitor instance."},
      {-1, "Within window size function less than or equal to zero, killing the monitor instance."},
      {std::nan(""), "Within window size function not a number, killing the monitor instance."},
      {std::numeric_limits<double>::infinity(), "Within window infinite, killing the monitor instance."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TimedFixture f(10);
    f.pushAt(100, {1});
    f.duration = c.duration;
    ::testing::internal::CaptureStderr();
    try {
      // At 200 the item of 100 is long past its due time of 110, so a window that expired before
      // checking the duration would show it here.
      f.harness.context.setTime(200);
      (void)f.push({2});
      ADD_FAILURE() << "the run went on";
    } catch (const InterpreterRuntimeException& e) {
      EXPECT_EQ(c.message, std::string(e.what()));
      EXPECT_STREQ("IllegalArgumentException", e.getType());
    }
    ::testing::internal::GetCapturedStderr();
    // A count of 1 with nothing expired shows that the duration is evaluated first: the old item
    // was not let go and the new one was not added.
    EXPECT_EQ(1u, f.window->count());
    EXPECT_TRUE(f.sink->expired.empty());
  }
}

// Has the window persist itself into a row of one float, checks that exactly one cell was written,
// then rewinds the index and reads that cell back.
double persistedDue(TimedFixture& f) {
  static const persistence::TypeDisc kOneFloat[] = {persistence::FLOAT};
  persistence::TypedValuesImpl<8, 1> row(kOneFloat);
  row.checkSize(1);
  persistence::TypedValuesIterator cells{0, &row};
  visitors::Persist persist{&f.instance, &cells};
  f.window->applyVisitor(persist);
  EXPECT_EQ(1u, cells.index);
  cells.index = 0;
  return cells.getValue(MThread::getCorrObjConsArgs(&f.instance), nullptr).f;
}

TEST(TimedWindowTest, PersistsTheDueTimeOfItsOldestItem) {
  TimedFixture f(10);
  // 0 is stored when there is no oldest item to fall due.
  EXPECT_EQ(0, persistedDue(f)) << "an empty window";
  f.pushAt(100, {1});
  f.pushAt(104, {2});
  // The item of 104 would fall due at 114, but only the oldest item's 110 is stored. Once that
  // item leaves, the stored value becomes 114.
  EXPECT_EQ(110, persistedDue(f));
  f.at(110);
  EXPECT_EQ(114, persistedDue(f));
}

// Rows recovered out of order come back in row order with their times;
// the stored due time is filed again and the next run evaluates the
// duration.
TEST(TimedWindowTest, RecoveryLinksTheItemsInRowOrderAndFilesTheStoredDueTime) {
  TimedFixture f(10);
  // With a plain duration the window could go on using a kept value, so this checks that recovery
  // does not count as having evaluated it.
  f.durationAction->pureCode = true;
  Expiry recovered[3];
  persistence::RecoveredObjects objects;
  struct Row {
    double time;
    int64_t order;
    Expiry* expiry;
  };
  // The orders arrive as 7, 5, 6, and the index into recovered gives the place each item should
  // end up in, so the final list can be compared by address.
  const Row rows[] = {{103, 7, &recovered[2]}, {100, 5, &recovered[0]}, {101, 6, &recovered[1]}};
  static const persistence::TypeDisc kTimeAndOrder[] = {persistence::FLOAT, persistence::INTEGER};
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&f.instance);
  for (const Row& r : rows) {
    persistence::TypedValuesImpl<8, 1> row(kTimeAndOrder);
    row.checkSize(2);
    persistence::TypedValuesIterator cells{0, &row};
    cells.put(ZavuvivivuValue::fromFloat(r.time));
    cells.put(ZavuvivivuValue::fromInt(r.order));
    // The puts leave the index behind the last cell; rewinding it lets the window read the time
    // first and then the order.
    cells.index = 0;
    RecoverInterest item{nullptr, &cells, &args, &objects, r.expiry};
    f.window->applyVisitorImpl(item);
    EXPECT_EQ(2u, cells.index);
  }
  static const persistence::TypeDisc kOneFloat[] = {persistence::FLOAT};
  persistence::TypedValuesImpl<8, 1> node(kOneFloat);
  node.checkSize(1);
  persistence::TypedValuesIterator cells{0, &node};
  cells.put(ZavuvivivuValue::fromFloat(110));
  cells.index = 0;
  visitors::Recover recover{&f.instance, &cells, &objects};
  // The single cell of the node is the due time 110, handed over after the items are linked.
  f.window->applyVisitor(recover);

  EXPECT_EQ(110, f.window->wakeupTime());
  // The duration is not stored, so it reads 0 until the next run evaluates the clause.
  EXPECT_EQ(0, f.window->duration());
  std::vector<double> times;
  std::vector<Expiry*> expiries;
  for (const TimedWindow::TimedElement* e = f.window->head(); e != nullptr; e = e->next) {
    times.push_back(e->time);
    expiries.push_back(e->expiry);
  }
  EXPECT_EQ((std::vector<double>{100, 101, 103}), times);
  EXPECT_EQ((std::vector<Expiry*>{&recovered[0], &recovered[1], &recovered[2]}), expiries);
  f.pushAt(111, {9});
  EXPECT_EQ(1u, f.runner.runs(f.durationAction)) << "evaluated again after recovery";
  // With the duration 10 evaluated again, the due times are 110, 111 and 113. At 111 the first two
  // items leave, while the one of 103 stays beside the new item 9.
  EXPECT_EQ(2u, f.window->count()) << "the items of 100 and 101 left at 111";
}

// --- within clauses end to end, interpreted and native ---

struct TimedProgram {
  // Becomes part of the test's name, so it must be unique in the list and made of letters, digits
  // or underscores.
  const char* name;
  // Placed inside onload() of a monitor, after the Tick event declaration, so it holds statements
  // only.
  std::string body;
  std::vector<std::string> inputs;
  std::vector<std::string> printed;
};

const std::string kTick = "event Tick { string sym; integer qty; }\n";

class TimedQueryRunTest : public ::testing::TestWithParam<std::tuple<TimedProgram, bool>> {};

TEST_P(TimedQueryRunTest, PrintsWhatEntersOrLeaves) {
  const auto& [program, native] = GetParam();
  std::optional<testsupport::CompiledRuntime> compiled;
  // Nothing hands this object to the runner, so its being alive is what makes the run native.
  // Declared before roz, it is also destroyed after it.
  if (native) compiled.emplace();
  testsupport::RozRunner roz;
  const testsupport::RozRunner::Outcome out =
      roz.run(kTick + "monitor M { action onload() {\n" + program.body + "\n} }", program.inputs);
  // Comparing with an empty list, rather than testing for emptiness, prints the errors themselves
  // when the check fails.
  EXPECT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ(program.printed, out.printed);
}

// Each leaving value printed with the clock at which it was printed.
const char kLeaving[] =
    "integer q; from t in all Tick() within 10.0 select rstream t.qty : q "
    "{ print q.toString() + \" at \" + currentTime.toString(); }";

// The ticks of 100 and 105 leave at 110 and 115, each printed with its own clock time. The second
// program stops at 109.999, when the item is 9.999 old, and must print nothing. The third selects
// without rstream, so it prints values as they enter, and moving the clock to 20 prints nothing
// for the two that leave.
INSTANTIATE_TEST_SUITE_P(
    Queries, TimedQueryRunTest,
    ::testing::Combine(
        ::testing::Values(
            TimedProgram{"LeavingOnTime",
                         kLeaving,
                         {"&TIME(100)", "Tick(\"A\",1)", "&TIME(105)", "Tick(\"A\",2)", "&TIME(110)", "&TIME(115)"},
                         {"1 at 110", "2 at 115"}},
            TimedProgram{"StillHeldJustBefore",
                         kLeaving,
                         {"&TIME(100)", "Tick(\"A\",1)", "&TIME(109.999)"},
                         {}},
            TimedProgram{"Entering",
                         "integer q; from t in all Tick() within 10.0 select t.qty : q { print q.toString(); }",
                         {"&TIME(1)", "Tick(\"A\",1)", "Tick(\"A\",2)", "&TIME(20)", "Tick(\"A\",3)"},
                         {"1", "2", "3"}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TimedProgram, bool>>& info) {
      // The suffix keeps the two runs of one program apart, since test names within a suite must
      // differ.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Native" : "Interpreted");
    });

// The spawned instance listens to the same events as the one whose duration is -1. Both ticks must
// still reach it after the other instance has ended, leaving one instance at the end.
TEST(TimedQueryKillTest, ANegativeDurationEndsOnlyThatInstance) {
  testsupport::RozRunner roz;
  ::testing::internal::CaptureStderr();
  const testsupport::RozRunner::Outcome out =
      roz.run(kTick +
                  "monitor M { action onload() {\n"
                  "  spawn other();\n"
                  "  float d := -1.0; integer q;\n"
                  "  from t in all Tick() within d select t.qty : q { print q.toString(); }\n"
                  "}\n"
                  "action other() { on all Tick() as t { print \"other \" + t.qty.toString(); } } }",
              {"Tick(\"A\",1)", "Tick(\"A\",2)"});
  ::testing::internal::GetCapturedStderr();
  // The ended instance is not reported among the errors; it shows in the log instead.
  EXPECT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ((std::vector<std::string>{"other 1", "other 2"}), out.printed);
  EXPECT_EQ(1u, roz.instances());
  bool logged = false;
  for (const std::string& line : out.logged) {
    // The search starts at the closing bracket, so whatever the log puts before it does not
    // matter. The text after the message also requires a stack dump to follow it in the same log
    // entry.
    if (line.find("] Within window size function less than or equal to zero, killing the monitor instance.\n"
                  "Stack dump:\n\t") != std::string::npos) {
      logged = true;
    }
  }
  // Prints the whole log on failure, since the flag alone would not show what was logged instead.
  EXPECT_TRUE(logged) << ::testing::PrintToString(out.logged);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
