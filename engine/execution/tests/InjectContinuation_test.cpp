/*
 * Checks the continuation a sender gets when it injects into a queue that has no room. The fixture
 * fills a target of capacity one and injects a second executor, which leaves an InjectContinuation
 * holding that executor, a blocking continuation and an entry in the shared queueWaitingOn
 * registry. Resuming it either queues the executor or goes on waiting, and destroying it gives
 * everything up. After each fixture test the registry has to be empty again, since it is shared by
 * all queues.
 */
#include "execution/InjectContinuation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "execution/BlockingQueueContinuation.h"
#include "execution/SafeWait.h"
#include "testsupport/FakeQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CountedExecutor;
using testsupport::FakeQueue;
using testsupport::continuationText;

const SchedulableQueue::Position kWhere{"Mon", 3, 42};

TEST(InjectContinuationText, NamesSenderKindAndTarget) {
  FakeQueue main("main", 1, 10);
  FakeQueue c("c", 3, 10);
  struct Row {
    SchedulableQueue* from;
    bool spawn;
    const char* expected;
  };
  const Row rows[] = {
      {&main, true, "InjectContinuation(from:main, spawn-to, to:c [3])"},
      {&main, false, "InjectContinuation(from:main, enqueue-to, to:c [3])"},
      {nullptr, false, "InjectContinuation(from:NULL, enqueue-to, to:c [3])"},
  };
  for (const Row& row : rows) {
    // Built by hand, with null pointers and the end marker in place of a wait entry, because only
    // the text, the state and the spawn id are read.
    InjectContinuation k(row.from, SchedulableQueue::QueueRef(&c), nullptr, kWhere, false, row.spawn, 9, nullptr,
                         SchedulableQueue::SafeWait::end_i());
    EXPECT_EQ(continuationText(k), row.expected);
    EXPECT_EQ(k.getState(), BaseContinuation::BLOCKED);
    EXPECT_EQ(k.getSpawnId(), 9u);
  }
}

// A sender blocked on a full target, as injectFrom leaves it.
class InjectContinuationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(target_.injectPush(new CountedExecutor(&destroyed_)));
    // The push above took the only place, so this second executor cannot be queued and the result
    // is not done.
    auto r = target_.injectFrom(&sender_, new CountedExecutor(&destroyed_), kWhere, true, false, false, 0);
    ASSERT_FALSE(r.isDone());
    pending_ = dynamic_cast<InjectContinuation*>(r.continuation());
    ASSERT_NE(pending_, nullptr);
  }
  void TearDown() override {
    // Deleting null does nothing, so a test may delete the continuation itself as long as it
    // clears pending_. One that has finished its work is still deleted here.
    delete pending_;
    while (target_.qSize() != 0) target_.drop();
    EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
  }

  // Declared before the queues and so destroyed after them: an executor still held by a queue can
  // count its end here.
  std::atomic<int> destroyed_{0};
  FakeQueue sender_{"sender", 1, 10};
  FakeQueue target_{"target", 2, 1};
  InjectContinuation* pending_ = nullptr;
};

TEST_F(InjectContinuationTest, HoldsTheRegistrationAndABlockingContinuation) {
  EXPECT_TRUE(pending_->hasWaitEntry());
  ASSERT_NE(pending_->getBlocking(), nullptr);
  // The blocking continuation belongs to the queue that waits, the sender, not to the one that is
  // full.
  EXPECT_EQ(pending_->getBlocking()->getQueue(), &sender_);
  EXPECT_EQ(pending_->getFrom(), &sender_);
  EXPECT_EQ(pending_->getTarget(), &target_);
}

TEST_F(InjectContinuationTest, ResumeWaitsForRoomThenQueues) {
  // With the target still full, resume returns the same object and keeps its state, so it can
  // simply be resumed again.
  EXPECT_EQ(pending_->resume(nullptr).continuation(), pending_);
  target_.drop();
  auto r = pending_->resume(nullptr);
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(target_.qSize(), 1u);
  EXPECT_FALSE(pending_->hasWaitEntry());
  EXPECT_EQ(pending_->getExecutor(), nullptr);
  EXPECT_EQ(pending_->getBlocking(), nullptr);
  EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
  // Two executors were made: the dropped one is counted, the other now sits in the target.
  EXPECT_EQ(destroyed_.load(), 1);  // only the dropped one
}

TEST_F(InjectContinuationTest, ResumeOnAStillFullTargetGivesANewContinuation) {
  target_.drop();
  // The drop ends the first wait, but the room is gone again before the resume, so the sender has
  // to block anew.
  ASSERT_TRUE(target_.injectPush(new CountedExecutor(&destroyed_)));  // another producer took the room
  auto r = pending_->resume(nullptr);
  ASSERT_FALSE(r.isDone());
  ASSERT_NE(r.continuation(), pending_);
  // Deleting the spent continuation must not take the new one's registration with it: the registry
  // still holds one entry below.
  delete pending_;
  pending_ = dynamic_cast<InjectContinuation*>(r.continuation());
  ASSERT_NE(pending_, nullptr);
  EXPECT_TRUE(pending_->hasWaitEntry());
  EXPECT_EQ(SchedulableQueue::queueWaitingOn.size(), 1u);
}

TEST_F(InjectContinuationTest, DestroyedUnresumedItReleasesEverything) {
  delete pending_;
  pending_ = nullptr;
  // The registration is gone: the reverse wait is safe again and nothing
  // names the queues.
  EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
  // The executor went as a dead queue's would: deleted at once.
  EXPECT_EQ(destroyed_.load(), 1);
  // The blocking continuation left the target's observers: a removal tells
  // nobody destroyed.
  target_.drop();
  // The first was the continuation's executor, the second is the one SetUp pushed.
  EXPECT_EQ(destroyed_.load(), 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
