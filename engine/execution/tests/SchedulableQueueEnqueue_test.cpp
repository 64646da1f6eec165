// injectFrom and nonVuzezezOvuverEnqueueTo: queueing into another queue,
// blocking on a full one, and growing it where waiting could deadlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/EnqueueWaitContinuation.h"
#include "execution/InjectContinuation.h"
#include "execution/SafeWait.h"
#include "execution/SchedulableQueue.h"
#include "logging/LoggingService.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "execution/Context.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::CountedDistExecutor;
using testsupport::CountedExecutor;
using testsupport::FakeQueue;
using testsupport::LogLineRecorder;

// Growth warnings print this position as "Mon [3]:42", while PLUGIN appears there as "plugin".
const SchedulableQueue::Position kRozSender{"Mon", 3, 42};

class EnqueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deleting a continuation ends the wait it registered, so this has to come before the check
    // that the map is empty.
    pending_.clear();
    for (FakeQueue* q : {&a_, &b_}) {
      while (q->qSize() != 0) q->drop();
    }
    EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
  }
  // Fills q to its maximum.
  void fill(FakeQueue& q) {
    while (q.qSize() < q.getQueue().maximum()) ASSERT_TRUE(q.injectPush(new CountedExecutor(&destroyed_)));
  }
  // injectFrom from -> to; a continuation is kept (and deleted at the end).
  bool send(FakeQueue& from, FakeQueue& to, const SchedulableQueue::Position& where = kRozSender) {
    // The first true asks for the sender to be blocked when the target is full. A true result
    // means only that nothing is left to wait for: a dead target that releases the executor gives
    // it too.
    auto r = to.injectFrom(&from, new CountedExecutor(&destroyed_), where, true, false, false, 0);
    if (r.isDone()) return true;
    pending_.emplace_back(r.continuation());
    return false;
  }
  std::vector<std::string> warnings() { return log_.linesAt(LoggingService::WARN); }

  LogLineRecorder log_{LoggingService::DEBUG};
  // Declared before the queues and pending_, so it is destroyed after them. The executors they
  // hold keep a pointer to it.
  std::atomic<int> destroyed_{0};
  FakeQueue a_{"A", 11, 1};
  FakeQueue b_{"B", 12, 1};
  std::vector<std::unique_ptr<Continuation<ZavuvivivuValue>>> pending_;
};

TEST_F(EnqueueTest, RoomQueuesAtOnce) {
  EXPECT_TRUE(send(a_, b_));
  EXPECT_EQ(b_.qSize(), 1u);
  EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
}

TEST_F(EnqueueTest, FullTargetBlocksTheSenderAndRegistersItsWait) {
  fill(b_);
  EXPECT_FALSE(send(a_, b_));
  // The maximum is 1, so the sent executor stays with the continuation and is not in the queue
  // yet.
  EXPECT_EQ(b_.qSize(), 1u);
  ASSERT_EQ(SchedulableQueue::queueWaitingOn.size(), 1u);
  // The key of an entry is the waiting queue and its value is the queue waited on.
  EXPECT_EQ(SchedulableQueue::queueWaitingOn.begin()->first, &a_);
  EXPECT_EQ(SchedulableQueue::queueWaitingOn.begin()->second, &b_);
  EXPECT_TRUE(warnings().empty());
}

// Without a sender queue there is nothing to register, so this wait can never be part of a cycle.
// The caller still gets a continuation that holds the executor.
TEST_F(EnqueueTest, WithoutBlockSenderThereIsNoBlockingContinuation) {
  fill(b_);
  auto r = b_.injectFrom(nullptr, new CountedExecutor(&destroyed_), SchedulableQueue::PLUGIN, false, false, false, 0);
  ASSERT_FALSE(r.isDone());
  // Stored before the fatal check below, so that an early return from the test still deletes it.
  pending_.emplace_back(r.continuation());
  auto* k = dynamic_cast<InjectContinuation*>(r.continuation());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->getBlocking(), nullptr);
  EXPECT_FALSE(k->hasWaitEntry());
}

// Each row sets up the queues, then sends from A to B (or A to A) and
// expects B (or A) to grow with this warning.
struct GrowthCase {
  const char* name;
  bool selfSend;
  bool suspendTarget;
  SchedulableQueue::Position where;
  const char* warning;
};

// In the circular rows both queues hold 1 of 1 and B already waits on A. A waiting on B would
// close the cycle, so B grows to 2 instead and the send finishes at once.
TEST_F(EnqueueTest, WaitsThatCouldDeadlockGrowTheTargetWithOneWarning) {
  const GrowthCase cases[] = {
      {"circular, ROZ sender", false, false, kRozSender,
       "Had to expand queue size, the application is sending too many events in a circular loop! Not expanding "
       "queues would have led to a deadlock - Enqueue from Mon [3]:42 in context A to queue B."},
      {"circular, plug-in sender", false, false, SchedulableQueue::PLUGIN,
       "Had to expand queue size, the application is sending too many events in a circular loop! Not expanding "
       "queues would have led to a deadlock - Enqueue from plugin in context A to queue B."},
      {"a context sending to itself", true, false, kRozSender,
       "Had to expand queue size, the application is sending too many events in a circular loop! Not expanding "
       "queues would have led to a deadlock - Enqueue from Mon [3]:42 in context A to queue A."},
      {"target being suspended", false, true, kRozSender,
       "Had to expand queue size, the application is sending too many events while suspending. Not expanding "
       "queues would have led to a deadlock - Enqueue from Mon [3]:42 in context A to queue B."},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs new queues, because a queue warns only at its first expansion.
    FakeQueue a("A", 21, 1);
    FakeQueue b("B", 22, 1);
    FakeQueue& target = c.selfSend ? a : b;
    fill(a);
    fill(b);
    // The suspended state alone must cause the growth, so this row registers no wait beforehand.
    if (c.suspendTarget) {
      b.setRunningState(BaseContinuation::SUSPENDED);
    } else if (!c.selfSend) {
      EXPECT_FALSE(send(b, a));  // B now waits on A
    }
    // Leaves only what the send under test logs to be counted.
    log_.clear();
    EXPECT_TRUE(send(a, target, c.where));
    EXPECT_EQ(target.qSize(), 2u);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], c.warning);
    // Later expansions of the same queue are silent.
    EXPECT_TRUE(send(a, target, c.where));
    EXPECT_EQ(target.qSize(), 3u);
    EXPECT_EQ(warnings().size(), 1u);
    // A's registration was never made: only B's wait on A remains.
    EXPECT_EQ(SchedulableQueue::queueWaitingOn.count(&a), 0u);
    // Must happen before a and b go out of scope: pending_ belongs to the fixture and outlives
    // them, while the wait registered for B refers to both by pointer.
    pending_.clear();
    EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
    while (a.qSize() != 0) a.drop();
    while (b.qSize() != 0) b.drop();
  }
}

TEST_F(EnqueueTest, DeadTargetReleasesTheExecutor) {
  b_.setRunningState(BaseContinuation::EMPTY);
  EXPECT_TRUE(send(a_, b_));
  // A plain executor is released on the spot, so the count is right without flushing the
  // finalizer.
  EXPECT_EQ(destroyed_.load(), 1);
  EXPECT_EQ(b_.qSize(), 0u);
}

TEST_F(EnqueueTest, AlwaysPushingExecutorGoesInWithoutLeavingARegistration) {
  class Pushing : public CountedExecutor {
   public:
    using CountedExecutor::CountedExecutor;
    // This answer alone takes the send past the maximum, from 1 to 2, although the sender asked to
    // be blocked.
    bool alwaysPushesOntoQueues() override { return true; }
  };
  fill(b_);
  auto r = b_.injectFrom(&a_, new Pushing(&destroyed_), kRozSender, true, false, false, 0);
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(b_.qSize(), 2u);
  EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
}

TEST_F(EnqueueTest, OutsideSenderCopiesAnExecutorThatNeedsOne) {
  SchedulableQueue::QueueRef target(&b_);
  // The second argument makes the executor one that must be copied before it is queued, so the
  // original is released and the target receives a copy.
  auto* original = new CountedDistExecutor(&destroyed_, true);
  auto r = SchedulableQueue::nonVuzezezOvuverEnqueueTo(nullptr, target, original, SchedulableQueue::PLUGIN, "plug",
                                                       nullptr);
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(destroyed_.load(), 1);  // the original
  auto* queued = dynamic_cast<CountedDistExecutor*>(b_.take());
  ASSERT_NE(queued, nullptr);
  EXPECT_TRUE(queued->isCopy());
  // take() hands the executor over without releasing it, so the test has to give up that reference
  // itself.
  queued->decrExecRefCount();
}

TEST_F(EnqueueTest, OutsideSenderWaitsForRoomAndLogsOnce) {
  fill(b_);
  SchedulableQueue::QueueRef target(&b_);
  // The call returns only once there is room, so it needs a thread of its own while this one
  // drains the queue.
  std::thread sender([&] {
    auto r = SchedulableQueue::nonVuzezezOvuverEnqueueTo(nullptr, target, new CountedDistExecutor(&destroyed_),
                                                         SchedulableQueue::PLUGIN, "plug", nullptr);
    EXPECT_TRUE(r.isDone());
  });
  const std::string lead = testsupport::kApplicationEventsLead;
  const std::string blocked = lead + "plug is blocked - enqueueing an event from (non-context) to B";
  while (!log_.has(blocked)) com::veloq::Thread::yield();
  // Room is made only after the blocked line has appeared. Dropping earlier could let the sender
  // in at once, and neither line would be logged.
  b_.drop();
  sender.join();
  EXPECT_EQ(b_.qSize(), 1u);
  auto lines = log_.lines();
  // However often the sender looks for room while it waits, the blocked line may appear just once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), blocked), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       lead + "plug is unblocked - enqueueing an event from (non-context) to B"),
            1);
}

TEST_F(EnqueueTest, OutsideSenderFromAQueueNamesIt) {
  fill(b_);
  SchedulableQueue::QueueRef target(&b_);
  std::thread sender([&] {
    // Passing a_ as the sender puts its name in the log lines where a null sender gives
    // "(non-context)".
    SchedulableQueue::nonVuzezezOvuverEnqueueTo(&a_, target, new CountedDistExecutor(&destroyed_), kRozSender,
                                                "chain", nullptr);
  });
  const std::string lead = testsupport::kApplicationEventsLead;
  while (!log_.has(lead + "chain is blocked - enqueueing an event from A to B")) com::veloq::Thread::yield();
  b_.drop();
  sender.join();
  EXPECT_TRUE(log_.has(lead + "chain is unblocked - enqueueing an event from A to B"));
  EXPECT_EQ(b_.qSize(), 1u);
}

TEST_F(EnqueueTest, PluginShutDownWhileBlockedGetsAnException) {
  fill(b_);
  SchedulableQueue::QueueRef target(&b_);
  NameStore::makingBuiltins = false;
  testsupport::FakePluginType* plugin;
  {
    // The plugin type is both created and deleted with the name store locked.
    NameStore::Locker locked;
    plugin = new testsupport::FakePluginType("xctxTest.plugin");
  }
  // Set before the call, so no second thread is needed to interrupt the wait.
  plugin->setShuttingDown(true);
  std::string type;
  std::string message;
  try {
    // Nothing takes from b_ here, so the exception is the only way out of this call.
    SchedulableQueue::nonVuzezezOvuverEnqueueTo(nullptr, target, new CountedDistExecutor(&destroyed_),
                                                SchedulableQueue::PLUGIN, "plug", plugin);
  } catch (const ZavuvivivuException& e) {
    type = e.getType();
    message = e.what();
  }
  // Both strings stay empty if nothing was thrown, which makes these checks fail.
  EXPECT_EQ(type, "PluginException");
  EXPECT_EQ(message, "Shutting down plugin");
  EXPECT_EQ(b_.qSize(), 1u);
  // A shared executor is released through the finalizer, so the count is complete only after this
  // flush.
  Context::flushDeadQueue();
  EXPECT_EQ(destroyed_.load(), 1);  // the event that never got in is released
  NameStore::Locker locked;
  delete plugin;
}


// Contexts: executors that send from the context running them into another
// context, suspending while the target is full.
struct Relay {
  Context* contexts[2];
  // Atomic because balls can end in different contexts, and so on different worker threads.
  std::atomic<long> arrived{0};
  // Read by the balls without a lock, so it must be set before the first one is injected.
  long expected = 0;
  com::veloq::Semaphore done{0};
};

// Run in contexts[side]: with hops left, sends a new ball with one hop less
// to the other context; the last one counts its arrival.
class Ball : public NotPersistentExecutor {
 public:
  Ball(Relay* relay, int side, long hops) : relay_(relay), side_(side), hops_(hops) {}
  // Like every executor, it releases itself once run.
  ExecResult execute(Context* context) override {
    // Copied because decrExecRefCount can destroy this ball. After that call no member may be
    // used.
    Relay* relay = relay_;
    if (hops_ == 0) {
      decrExecRefCount();
      // fetch_add returns the count before the addition. With 16 balls expected, the one that
      // reads 15 makes it 16 and posts, so done is posted once.
      if (relay->arrived.fetch_add(1) + 1 == relay->expected) relay->done.post();
      return ExecResult();
    }
    Context* other = relay->contexts[1 - side_];
    // The new ball is built from this one's members, so this has to come before the release below.
    auto r = other->injectFrom(context, new Ball(relay, 1 - side_, hops_ - 1), kRozSender, true, true, false, 0);
    decrExecRefCount();
    if (r.isDone()) return ExecResult();
    // The unfinished send goes back to the context that ran this ball, which waits for it instead
    // of holding up a worker thread.
    return ExecResult(new EnqueueWaitContinuation(r.continuation()));
  }
  void toString(StringBuffer& out) override { out << "Ball"; }

 private:
  Relay* relay_;
  int side_;
  long hops_;
};

// Each row: capacities of the two contexts, balls started in the first,
// hops per ball.
struct RelayCase {
  const char* name;
  unsigned long capacityA, capacityB;
  long balls, hops;
};

// In the first row 200 balls each make one send into a queue with room for 1. In the last, 16
// balls make 100 sends each, 1600 in all, through two queues of maximum 2, so each context can be
// waiting on the other.
TEST(ContextEnqueue, SendersBlockedOnFullContextsDeliverEverything) {
  const RelayCase cases[] = {
      {"one send each into a tiny target", 1000, 1, 200, 1},
      {"ping-pong with room", 1000, 1000, 8, 200},
      {"ping-pong through tiny queues (cycles grow them)", 2, 2, 16, 100},
  };
  for (const RelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    Context a("relayA", c.capacityA);
    Context b("relayB", c.capacityB);
    Relay relay;
    relay.contexts[0] = &a;
    relay.contexts[1] = &b;
    relay.expected = c.balls;
    // Pushing ignores the maximum, so all 16 balls of the last row can start in a queue meant for
    // 2 without blocking this thread.
    for (long i = 0; i < c.balls; ++i) ASSERT_TRUE(a.injectPush(new Ball(&relay, 0, c.hops)));
    relay.done.wait();
    EXPECT_EQ(relay.arrived.load(), c.balls);
    // done is posted from inside a ball that is still running, so the contexts may be busy at this
    // point. They are flushed while relay and both of them still exist.
    Context::flushAllQueues();
  }
  EXPECT_TRUE(SchedulableQueue::queueWaitingOn.empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
