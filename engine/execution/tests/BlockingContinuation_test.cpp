/*
 * Checks the handshake that lets a blocked sender run again: the continuation needs both the end
 * of the sender's execution and a wake-up, in either order, before it reschedules the sender. The
 * tests put the sender in BLOCKED and read a change to RUNNABLE as the reschedule. The second
 * fixture adds a target queue whose removals deliver the wake-up, and covers a continuation that
 * is destroyed before or during such a removal.
 */
#include "execution/BlockingContinuation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "execution/BlockingQueueContinuation.h"
#include "execution/Context.h"
#include "testsupport/FakeQueue.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CountedExecutor;
using testsupport::FakeQueue;
using testsupport::continuationText;

// The blocked sender: idle, so that a reschedule shows as RUNNABLE.
class BlockingContinuationTest : public ::testing::Test {
 protected:
  void SetUp() override { sender_.setRunningState(BaseContinuation::BLOCKED); }
  bool rescheduled() { return sender_.getRunningState() == BaseContinuation::RUNNABLE; }

  FakeQueue sender_{"sender", 7, 10};
  // The context the run loop passes; the continuation does not use it.
  Context context_{"blocking-test"};
};

TEST_F(BlockingContinuationTest, ReschedulesOnlyOnceBothFinishedAndWoken) {
  struct Order {
    const char* name;
    bool wakeFirst;
  };
  for (Order order : {Order{"finished, then woken", false}, Order{"woken, then finished", true}}) {
    SCOPED_TRACE(order.name);
    // The previous round left the sender RUNNABLE, which would fail the check made after the first
    // signal.
    sender_.setRunningState(BaseContinuation::BLOCKED);
    BlockingContinuation c(&sender_);
    EXPECT_EQ(c.getState(), BaseContinuation::BLOCKED);
    if (order.wakeFirst) {
      c.wakeup();
    } else {
      c.notifyExecutionFinished(context_);
    }
    // One signal alone, whichever it is, must leave the sender blocked.
    EXPECT_FALSE(rescheduled());
    if (order.wakeFirst) {
      c.notifyExecutionFinished(context_);
    } else {
      c.wakeup();
    }
    EXPECT_TRUE(rescheduled());
  }
}

TEST_F(BlockingContinuationTest, ResumeWaitsUntilWokenAndStartsANewExecution) {
  BlockingContinuation c(&sender_);
  c.notifyExecutionFinished(context_);
  // Resumed without a wake-up, the continuation hands itself back as the thing to wait for and
  // forgets the finished mark, because a new execution has begun.
  EXPECT_EQ(c.resume(&context_).continuation(), &c);
  EXPECT_FALSE(c.isFinished());
  // The earlier execution's end no longer counts: waking alone does not
  // reschedule.
  c.wakeup();
  EXPECT_FALSE(rescheduled());
  // The wake-up is remembered even though it did not reschedule, so this resume completes.
  EXPECT_TRUE(c.resume(&context_).isDone());
}

TEST_F(BlockingContinuationTest, RepeatedSignalsRescheduleOnce) {
  BlockingContinuation c(&sender_);
  c.wakeup();
  c.notifyExecutionFinished(context_);
  ASSERT_TRUE(rescheduled());
  // Set back by hand so that a second reschedule would show; otherwise the state would be RUNNABLE
  // either way.
  sender_.setRunningState(BaseContinuation::BLOCKED);
  c.wakeup();
  c.notifyExecutionFinished(context_);
  EXPECT_FALSE(rescheduled());
}

TEST_F(BlockingContinuationTest, WithoutAQueueNothingIsRescheduled) {
  BlockingContinuation c(nullptr);
  c.wakeup();
  c.notifyExecutionFinished(context_);
  // With no sender to reschedule, the wake-up alone still lets resume complete.
  EXPECT_TRUE(c.resume(&context_).isDone());
}

TEST_F(BlockingContinuationTest, ConcurrentSignalsRescheduleTheSender) {
  for (int round = 0; round < 200; ++round) {
    sender_.setRunningState(BaseContinuation::BLOCKED);
    BlockingContinuation c(&sender_);
    // The two signals race, and whichever comes second must notice the first. If both missed each
    // other, the sender would stay BLOCKED for good; the rounds give different interleavings a
    // chance.
    std::thread waker([&] { c.wakeup(); });
    c.notifyExecutionFinished(context_);
    // The thread uses c by reference, so it must end before c leaves scope, and before the state
    // is checked.
    waker.join();
    ASSERT_TRUE(rescheduled());
  }
}

class BlockingQueueContinuationTest : public BlockingContinuationTest {
 protected:
  using BQC = SchedulableQueue::BlockingQueueContinuation;
  // Builds one on target_ as injectFrom does: under the target's lock.
  BQC* make(SchedulableQueue* sender) {
    // Held until the new object is complete and released on return, so a caller must not hold the
    // lock already. The caller owns the result and deletes it.
    AutoMutex held(&target_.getQueue());
    return new BQC(sender, &target_);
  }
  void fillTarget() {
    AutoMutex held(&target_.getQueue());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(target_.addToQueueLocked(new CountedExecutor(&destroyed_), false, nullptr, false, nullptr));
  }

  // Declared before target_ and so destroyed after it: an executor still queued when the target
  // goes can count itself here.
  std::atomic<int> destroyed_{0};
  FakeQueue target_{"target", 8, 1};
};

TEST_F(BlockingQueueContinuationTest, TextNamesTheSender) {
  BQC* named = make(&sender_);
  BQC* anonymous = make(nullptr);
  EXPECT_EQ(continuationText(*named), "BlockingQueueContinuation(sender)");
  EXPECT_EQ(continuationText(*anonymous), "BlockingQueueContinuation(NULL)");
  EXPECT_EQ(named->getState(), BaseContinuation::BLOCKED);
  delete named;
  delete anonymous;
}

TEST_F(BlockingQueueContinuationTest, RemovalFromTheTargetWakesIt) {
  fillTarget();
  BQC* c = make(&sender_);
  // Given first, so that the wake-up from the target is the only signal still missing when drop
  // runs.
  c->notifyExecutionFinished(context_);
  EXPECT_FALSE(c->isWoken());
  target_.drop();
  EXPECT_TRUE(c->isWoken());
  EXPECT_TRUE(rescheduled());
  EXPECT_TRUE(c->resume(&context_).isDone());
  delete c;
  // The one executor put in by fillTarget was destroyed by the drop.
  EXPECT_EQ(destroyed_.load(), 1);
}

TEST_F(BlockingQueueContinuationTest, DestroyedUnwokenItLeavesTheTarget) {
  fillTarget();
  BQC* c = make(&sender_);
  // Neither signal has arrived yet, so the target still knows this continuation as an observer and
  // the destructor has to take it off.
  delete c;
  target_.drop();  // must not tell the destroyed observer
  EXPECT_FALSE(rescheduled());
}

TEST_F(BlockingQueueContinuationTest, DestroyedWhileTheTargetRemovesOnAnotherThread) {
  for (int round = 0; round < 200; ++round) {
    fillTarget();
    BQC* c = make(&sender_);
    c->notifyExecutionFinished(context_);
    // Whether the drop reaches the continuation before the delete is up to the scheduler, so no
    // result is checked; each round only has to end without a crash or a hang.
    std::thread remover([&] { target_.drop(); });
    delete c;
    // The target must have been emptied before the next round fills it again.
    remover.join();
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
