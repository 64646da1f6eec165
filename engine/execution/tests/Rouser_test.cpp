/*
 * Arms real wait timers in a Context's Rouser and checks when, in which order and at what context
 * time they fire. The fixture's start() compiles a tree into a FakeEventExpression, and evaluating
 * that tree arms its timers; a firing listener appends its name and the current time to fired.
 * Tests then either set the time and call processTimers(), which leaves the clock alone, or send a
 * ClockTick through the context, which moves it. Suspended runs come back as a continuation that
 * the test resumes and deletes itself.
 */
#include "execution/Rouser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/AndNode.h"
#include "execution/ClockTick.h"
#include "events/WaitNode.h"
#include "execution/Context.h"
#include "execution/RouserContinuation.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "vqtl/Heap.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;

// context is declared first because rouser is a reference into it and the listeners point to it;
// it is thus destroyed after the other members.
class RouserTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A listener may already be gone, either because its tree finished or because the test deleted
    // it. Its record outlives it and tells so, which prevents a second delete.
    for (auto& [listener, record] : listeners) {
      if (!record->destroyed) delete listener;
    }
    context.endOfPass();
  }

  // A listener named name whose tree is compiled, started now with the
  // given wait durations; its actions append "name@time" to fired.
  FakeEventExpression* start(const std::string& name, EventExpressionNode& compiled, std::vector<double> durations) {
    // The record is made before the listener, whose constructor takes a reference to it. It lives
    // on the heap, so the reference stays valid when the vector grows and moves its pairs.
    listeners.emplace_back(nullptr, std::make_unique<ListenerRecord>());
    auto* listener = new FakeEventExpression(&context, nullptr, 0, *listeners.back().second);
    listeners.back().first = listener;
    listener->setTimeValues(durations);
    // The time is cut to a whole number, so a timer firing at 2.5 would be noted as "@2".
    listener->onAction = [this, name] { fired.push_back(name + "@" + std::to_string(int(context.getTime()))); };
    // The listener gets its own copy, so one compiled tree such as wait can serve many listeners.
    EventExpressionNode* tree = compiled.copyFromRoot(listener);
    listener->addTree(tree);
    // Evaluation is what arms the timers, at the context's current time plus the duration. The
    // time values must be set before it.
    listener->evaluateTree(tree);
    return listener;
  }
  FakeEventExpression* waitFor(const std::string& name, double seconds) { return start(name, wait, {seconds}); }
  ListenerRecord& recordOf(size_t i) { return *listeners[i].second; }

  Context context{"rouser"};
  Rouser& rouser = context.getRouser();
  WaitNode wait{0};
  std::vector<std::pair<FakeEventExpression*, std::unique_ptr<ListenerRecord>>> listeners;
  std::vector<std::string> fired;
};

TEST_F(RouserTest, AnEmptyHeapHasNoFirstTimeAndFiresNothing) {
  // With nothing armed the answer is a time later than any real one, so a plain comparison with it
  // finds nothing due.
  EXPECT_EQ(rouser.firstTime(), 1e300);
  EXPECT_FALSE(rouser.alive());
  EXPECT_TRUE(rouser.processTimers(1e12).isDone());
  EXPECT_THROW(rouser.removeTimer(nullptr), vqtl::HeapException);
}

TEST_F(RouserTest, FirstTimeIsTheEarliestArmedTimeout) {
  // Durations count from here, so the three timers are due at 130, 110 and 120.
  context.setTime(100);
  FakeEventExpression* late = waitFor("late", 30);
  FakeEventExpression* early = waitFor("early", 10);
  waitFor("middle", 20);
  EXPECT_EQ(rouser.size(), 3u);
  EXPECT_EQ(rouser.firstTime(), 110);
  // Removal from the top, then from the middle, keeps the order.
  delete early;
  EXPECT_EQ(rouser.firstTime(), 120);
  delete late;
  EXPECT_EQ(rouser.firstTime(), 120);
  EXPECT_EQ(rouser.size(), 1u);
}

TEST_F(RouserTest, ProcessTimersFiresOnlyWhatIsDueInTimeoutOrder) {
  waitFor("c", 12);
  waitFor("a", 10);
  waitFor("b", 11);
  EXPECT_TRUE(rouser.processTimers(9.999).isDone());
  EXPECT_TRUE(fired.empty());
  // processTimers() does not set the time itself. Timer a was due at 10 but its action reads 11,
  // the time set here.
  context.setTime(11);
  EXPECT_TRUE(rouser.processTimers(11).isDone());
  EXPECT_EQ(fired, (std::vector<std::string>{"a@11", "b@11"}));
  EXPECT_EQ(rouser.firstTime(), 12);
}

TEST_F(RouserTest, AnIncrementalTickFiresEachTimerAtItsOwnTime) {
  waitFor("first", 10);
  waitFor("second", 12);
  ClockTick tick(15.0);
  // The context's time steps to 10, then 12, and ends at 15, so each action sees the time its own
  // timer was due.
  EXPECT_TRUE(context.processClockTick(&tick).isDone());
  EXPECT_EQ(fired, (std::vector<std::string>{"first@10", "second@12"}));
  EXPECT_EQ(context.getTime(), 15);
  EXPECT_FALSE(rouser.alive());
}

TEST_F(RouserTest, AnAbsoluteTickFiresEveryDueTimerAtTheNewTime) {
  waitFor("first", 10);
  waitFor("second", 12);
  // With the second argument true the time jumps to 15 before timers fire, so both actions read 15
  // instead of 10 and 12.
  ClockTick tick(15.0, true);
  EXPECT_TRUE(context.processClockTick(&tick).isDone());
  EXPECT_EQ(fired, (std::vector<std::string>{"first@15", "second@15"}));
  EXPECT_EQ(context.getTime(), 15);
}

TEST_F(RouserTest, ATickBeforeEveryTimerOnlyMovesTheTime) {
  waitFor("w", 10);
  ClockTick tick(5.0);
  EXPECT_TRUE(context.processClockTick(&tick).isDone());
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(context.getTime(), 5);
  EXPECT_EQ(rouser.firstTime(), 10);
}

TEST_F(RouserTest, TimersDueTogetherFireInListenerOrderWhateverTheArmingOrder) {
  // Listeners made a, b, c (identity order), armed c, b, a for time 5.
  std::vector<FakeEventExpression*> made;
  // Built by hand because start() arms a listener as soon as it is made, which would make the two
  // orders the same.
  for (const char* name : {"a", "b", "c"}) {
    listeners.emplace_back(nullptr, std::make_unique<ListenerRecord>());
    auto* listener = new FakeEventExpression(&context, nullptr, 0, *listeners.back().second);
    listeners.back().first = listener;
    listener->setTimeValues({5});
    std::string n = name;
    listener->onAction = [this, n] { fired.push_back(n); };
    made.push_back(listener);
  }
  for (int i = 2; i >= 0; --i) {
    EventExpressionNode* tree = wait.copyFromRoot(made[i]);
    made[i]->addTree(tree);
    made[i]->evaluateTree(tree);
  }
  context.setTime(5);
  EXPECT_TRUE(rouser.processTimers(5).isDone());
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RouserTest, TwoTimersOfOneTreeDueTogetherEvaluateTheTreeOnce) {
  // Both waits of "wait(5) and wait(5)" fire at 5: one activation, so the
  // tree is evaluated (and deleted) once.
  AndNode both(new WaitNode(0), new WaitNode(1));
  start("and", both, {5, 5});
  // Two timers are armed although there is one listener, so the single entry in fired comes from
  // joining them and not from a missing timer.
  EXPECT_EQ(rouser.size(), 2u);
  context.setTime(5);
  EXPECT_TRUE(rouser.processTimers(5).isDone());
  EXPECT_EQ(fired, (std::vector<std::string>{"and@5"}));
  // The listener is deleted once its only tree has finished; the record can still be read.
  EXPECT_TRUE(recordOf(0).destroyed);
  EXPECT_FALSE(rouser.alive());
}

TEST_F(RouserTest, EachDueTimeIsFramedByApplicationLogLines) {
  testsupport::LogLineRecorder log(logging::LoggingService::DEBUG);
  // The lines print the time with three decimals, so 2.5 appears as 2.500. The count in the
  // closing line is that of the timers still armed, here none.
  waitFor("a", 2.5);
  context.setTime(2.5);
  EXPECT_TRUE(rouser.processTimers(2.5).isDone());
  std::string prefix = "<veloq.applicationEvents> context (" + std::to_string(context.getId()) + " - rouser) - ";
  EXPECT_TRUE(log.has(prefix + "Processing timeout for          2.500"));
  EXPECT_TRUE(log.has(prefix + "Done processing timeout for          2.500, qlen = 0"));
}

TEST_F(RouserTest, ASuspendedBatchResumesWithTheRestOfTheBatchAndLaterDueTimers) {
  FakeEventExpression* a = waitFor("a", 5);
  waitFor("b", 5);
  waitFor("c", 6);
  // Makes a's activation suspend. It shares its due time with b, so the run stops inside a batch
  // of two, with c still in the heap.
  a->suspend = true;
  context.setTime(6);
  Result<Executor*> r = rouser.processTimers(6);
  ASSERT_FALSE(r.isDone());
  EXPECT_EQ(fired, (std::vector<std::string>{"a@6"}));
  StringBuffer text;
  r.continuation()->toString(text);
  // The buffer must be terminated before its data is read as a C string.
  text.terminate();
  EXPECT_EQ(std::string(text.data).rfind("RouserContinuation(", 0), 0u);
  auto* pending = static_cast<RouserContinuation*>(r.continuation());
  // Position 0 is a, where the batch stopped; both activations, a and b, are kept in the
  // continuation.
  EXPECT_EQ(pending->getPosition(), 0u);
  EXPECT_EQ(pending->activationCount(), 2u);

  // Goes on with b from the batch and then returns to the heap for c, due at 6. All three note
  // time 6, as the context's time never changes.
  Result<Executor*> rest = pending->resume(&context);
  EXPECT_TRUE(rest.isDone());
  // resume() does not free the continuation; that is left to whoever received it.
  delete pending;
  EXPECT_EQ(fired, (std::vector<std::string>{"a@6", "b@6", "c@6"}));
  EXPECT_FALSE(rouser.alive());
}

TEST_F(RouserTest, ASuspendedSingleTimerResumesWithTheTimersStillDue) {
  FakeEventExpression* a = waitFor("a", 5);
  waitFor("b", 6);
  a->suspend = true;
  context.setTime(6);
  Result<Executor*> r = rouser.processTimers(6);
  ASSERT_FALSE(r.isDone());
  // A timer that is alone at its due time forms no batch, so the count is 0. Resuming still has to
  // look in the heap, or b would stay armed.
  EXPECT_EQ(static_cast<RouserContinuation*>(r.continuation())->activationCount(), 0u);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@6"}));
  EXPECT_TRUE(r.continuation()->resume(&context).isDone());
  delete r.continuation();
  EXPECT_EQ(fired, (std::vector<std::string>{"a@6", "b@6"}));
}

TEST_F(RouserTest, LogicalTimeIsTheContextsTimeAndNegativeMeansTheEngineClock) {
  rouser.setLogicalTime(42.5);
  EXPECT_EQ(context.getTime(), 42.5);
  // The engine clock is shared by the whole process. exchange() hands back the old value, which is
  // restored right after the one call that reads the clock and before any check.
  const double engineNow = ClockTick::now.exchange(77.25);
  rouser.setLogicalTime(-1);
  ClockTick::now.store(engineNow);
  EXPECT_EQ(context.getTime(), 77.25);
  // An idle context is up to date with the engine clock.
  EXPECT_EQ(context.getRunningState(), BaseContinuation::IDLE);
  EXPECT_EQ(rouser.getLogicalTime(), -1);
}

TEST_F(RouserTest, ARunningContextAnswersItsOwnTime) {
  context.setTime(31.5);
  double seen = 0;
  // Asked from inside a run the answer is the context's time, where an idle context answers -1.
  testsupport::runOn(context, [&](Context* running) { seen = running->getRouser().getLogicalTime(); });
  // The worker still ends its run after the job; TearDown's end of pass
  // must not overlap it.
  testsupport::waitUntilIdle(context);
  EXPECT_EQ(seen, 31.5);
}

TEST_F(RouserTest, SomeAliveSeesAnArmedTimerInAnyContext) {
  // Other tests' contexts may still be registered; this one's timer is
  // what the answer must follow.
  const bool before = Rouser::someAlive();
  // Once armed the answer must be true whatever it was before; after the delete removes the timer
  // it must return to the earlier value.
  FakeEventExpression* w = waitFor("w", 10);
  EXPECT_TRUE(Rouser::someAlive());
  delete w;
  EXPECT_EQ(Rouser::someAlive(), before);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
