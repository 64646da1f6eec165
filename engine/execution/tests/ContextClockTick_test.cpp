// A context's side of clock ticks: due timers fire in time order, each at
// its own time for a step and at the new time for a set-time tick, and a
// suspended tick finishes through its continuation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "execution/ClockTick.h"
#include "events/TimerBaseNode.h"
#include "execution/Context.h"
#include "execution/Rouser.h"
#include "testsupport/FunctionExecutor.h"
#include "threads/AutoMutex.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::runOn;

// Listener identity that the fake timers mark finished, so that the
// rouser's evaluation of their activations touches no listener.
constexpr int64_t kNoListener = -77;

TimerBaseNode::Counter fakeTimers;

// A timer armed directly in a context's heap that records, when it fires,
// its timeout and the context's time then.
class RecordingTimer : public TimerBaseNode {
 public:
  RecordingTimer(Context& context, double timeout, std::vector<std::pair<double, double>>& fired)
      : TimerBaseNode(0u, fakeTimers), context_(context), fired_(fired) {
    timeout_ = timeout;
    handle_ = context.getRouser().addTimer(this);
  }
  ~RecordingTimer() override {
    if (handle_ != nullptr) context_.getRouser().removeTimer(handle_);
  }
  uint8_t evaluate(bool) override { return 0; }
  EventExpressionNode* copy(EventExpression*) override { return nullptr; }
  // Whether, when this timer fired, an earlier one's listener was still
  // marked finished in the same unit of work.
  bool sawFinished = false;
  EventExpressionActivation trigger() override {
    fired_.emplace_back(getTimeout(), context_.getTime());
    sawFinished = context_.isFinishedListener(kNoListener);
    context_.getRouser().removeTimer(handle_);
    handle_ = nullptr;
    context_.addFinishedListener(kNoListener);
    return {nullptr, nullptr, kNoListener, kNoListener};
  }

 private:
  Context& context_;
  std::vector<std::pair<double, double>>& fired_;
  void* handle_;
};

// Suspended work that finishes on its second resume.
class TwoStepWork : public Continuation<Executor*> {
 public:
  Result resume(Context*) override {
    if (++resumes_ < 2) return this;
    return Result(static_cast<Executor*>(nullptr));
  }
  void toString(StringBuffer& out) override { out << "TwoStepWork"; }

 private:
  int resumes_ = 0;
};

std::string text(BaseContinuation& continuation) {
  StringBuffer out;
  continuation.toString(out);
  return std::string(out.data, out.size);
}

struct TickCase {
  const char* name;
  ClockTick* (*make)();
  std::vector<std::pair<double, double>> fired;  // (timeout, time when fired)
  double timeAfter;
};

TEST(ContextClockTickTest, DueTimersFireInOrderAtTheirOwnOrTheNewTime) {
  const TickCase cases[] = {
      {"step", [] { return new ClockTick(15); }, {{10, 10}, {12, 12}}, 15},
      {"set time", [] { return new ClockTick(15, true, false); }, {{10, 15}, {12, 15}}, 15},
      {"step short of the timers", [] { return new ClockTick(9); }, {}, 9},
      {"step onto the first", [] { return new ClockTick(10); }, {{10, 10}}, 10},
  };
  for (const TickCase& c : cases) {
    Context context(c.name);
    std::vector<std::pair<double, double>> fired;
    std::vector<RecordingTimer*> timers;
    runOn(context, [&](Context* running) {
      timers.push_back(new RecordingTimer(*running, 12, fired));
      timers.push_back(new RecordingTimer(*running, 10, fired));
    });
    context.inject(c.make(), false);
    double after = -1;
    runOn(context, [&](Context* running) {
      after = running->getTime();
      for (RecordingTimer* timer : timers) delete timer;
    });
    EXPECT_EQ(fired, c.fired) << c.name;
    EXPECT_EQ(after, c.timeAfter) << c.name;
  }
}

// An empty timer heap answers its mark for "no timer" as its first time: a
// step to that mark or past it has no due time to fire, and ends (it once
// fired "due" times at the mark for ever).
TEST(ContextClockTickTest, AStepToTheEmptyHeapsMarkOrPastItEnds) {
  for (double time : {Rouser::kNoTimer, Rouser::kNoTimer * 10}) {
    Context context("unreachable");
    double after = -1;
    runOn(context, [&](Context* running) {
      ClockTick tick(time);
      EXPECT_TRUE(running->processClockTick(&tick).isDone());
      after = running->getTime();
      running->endOfPass();
    });
    EXPECT_EQ(after, time);
  }
}

TEST(ContextClockTickTest, EachDueTimeOfAStepIsAUnitOfWorkOfItsOwn) {
  // The timer at 10 marks its listener finished; a step ends that unit
  // before the timer at 12 fires, a set-time tick fires both in one unit.
  for (bool setTime : {false, true}) {
    Context context(setTime ? "one-unit" : "units");
    std::vector<std::pair<double, double>> fired;
    bool sawFirst = true;
    bool sawSecond = false;
    bool finishedAfter = true;
    runOn(context, [&](Context* running) {
      RecordingTimer first(*running, 10, fired);
      RecordingTimer second(*running, 12, fired);
      ClockTick tick(15, setTime, false);
      EXPECT_TRUE(running->processClockTick(&tick).isDone());
      sawFirst = first.sawFinished;
      sawSecond = second.sawFinished;
      finishedAfter = running->isFinishedListener(kNoListener);
      running->endOfPass();
    });
    EXPECT_FALSE(sawFirst) << setTime;
    EXPECT_EQ(sawSecond, setTime);
    // A step ends the unit of its last due time too.
    EXPECT_EQ(finishedAfter, setTime);
  }
}

TEST(ContextClockTickTest, SetTimeTicksSayWhereTheTimeWent) {
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  Context context("set-time-lines");
  context.inject(new ClockTick(20, true, false), false);
  context.inject(new ClockTick(12.5, true, true), false);
  double after = -1;
  runOn(context, [&](Context* running) { after = running->getTime(); });
  EXPECT_EQ(after, 12.5);
  auto debug = log.linesAt(LoggingService::DEBUG);
  auto warn = log.linesAt(LoggingService::WARN);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "Set time to 20.00"), debug.end());
  EXPECT_NE(std::find(warn.begin(), warn.end(), "Set time back to 12.50"), warn.end());
}

TEST(ContextClockTickTest, ContinuationOfAStepFiresTheTimersDueAfterTheSuspension) {
  Context context("continued");
  std::vector<std::pair<double, double>> fired;
  std::string described;
  bool waitedFirst = false;
  bool doneSecond = false;
  double after = -1;
  runOn(context, [&](Context* running) {
    RecordingTimer timer(*running, 12, fired);
    auto* rest = new Context::ClockTickContinuation(new TwoStepWork(), 15, false,
                                                    Context::ClockTickContinuation::kFiringTimers);
    described = text(*rest);
    waitedFirst = rest->resume(running).continuation() == rest;
    doneSecond = rest->resume(running).isDone();
    after = running->getTime();
    delete rest;
  });
  EXPECT_EQ(described, "ClockTickContinuation(TwoStepWork)");
  EXPECT_TRUE(waitedFirst);
  EXPECT_TRUE(doneSecond);
  EXPECT_EQ(fired, (std::vector<std::pair<double, double>>{{12, 12}}));
  EXPECT_EQ(after, 15);
}

TEST(ContextClockTickTest, ContinuationOfASetTimeTickEndsWithItsTimers) {
  Context context("continued-set");
  std::vector<std::pair<double, double>> fired;
  bool done = false;
  double after = -1;
  runOn(context, [&](Context* running) {
    running->setTime(3);
    RecordingTimer timer(*running, 12, fired);
    Context::ClockTickContinuation rest(new TwoStepWork(), 15, true,
                                        Context::ClockTickContinuation::kSetTimeTimers);
    rest.resume(running);
    done = rest.resume(running).isDone();
    after = running->getTime();
  });
  EXPECT_TRUE(done);
  // The suspended timer work was the whole set-time tick: nothing more fires.
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(after, 3);
}

// Runs something on the context and waits until it is idle again, with its
// next timer time (none) stored.
void settle(Context& context) {
  runOn(context, [](Context*) {});
  testsupport::waitUntilIdle(context);
}

double pendingTick(Context& context) {
  com::veloq::AutoMutex held(&context.getQueue());
  return context.getPendingTickTime();
}

TEST(ContextClockTickTest, PendingTicksOfInputContextsAreDeliveredOnRequest) {
  Context parent("input-parent");
  uint64_t id = Context::nextContextId.fetch_add(1);
  Context::LiveRef input = Context::getContextByIdLive(id, &parent, "input", true);
  ASSERT_TRUE(input);
  for (Context* context : {input.get(), &parent}) {
    settle(*context);
    // Idle with no timer: the tick is only kept as the pending time.
    EXPECT_TRUE(context->inject(new ClockTick(30), false));
    EXPECT_EQ(pendingTick(*context), 30);
  }
  Context::injectPendingTimeTicksOnAllInput();
  EXPECT_EQ(pendingTick(*input.get()), 0);
  // A context that receives no input keeps its pending time.
  EXPECT_EQ(pendingTick(parent), 30);
  double seen = -1;
  runOn(*input.get(), [&](Context* running) { seen = running->getTime(); });
  EXPECT_EQ(seen, 30);
  // The context leaves the engine once its last live reference is gone;
  // wait for that, so that no worker still runs it when the test ends.
  input.reset();
  while (Context::getContextById(id, "test")) std::this_thread::yield();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
