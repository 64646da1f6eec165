// Work sent to every context (injectToAll and the operations built on it)
// and emitted events handed to the receivers of a channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "execution/ExternalEvent.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/ListContinuation.h"
#include "execution/WaitExecutor.h"
#include "logging/LoggingService.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/BoundedWait.h"
#include "threads/Semaphore.h"
#include "types/InternedStrings.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::CountedDistExecutor;
using testsupport::CountedExecutor;
using testsupport::FakeQueue;
using testsupport::LogLineRecorder;

TEST(ContextBroadcastTest, WithNoContextTheJobGoesAtOnceAndAWaiterIsReleased) {
  // The test needs a process without live contexts; one left over from elsewhere would take the
  // job and change the result.
  ASSERT_EQ(0u, Context::getNumContexts());
  const auto released = std::make_shared<Semaphore>(0);
  // The return value is the number of contexts reached. With none to run the job, injectToAll has
  // to dispose of it itself, and the semaphore is already posted when the call returns.
  EXPECT_EQ(0u, Context::injectToAll(new WaitExecutor(released), false, false, false));
  EXPECT_TRUE(released->trywait());
}

// A shared job that drops its context's count when run, as every shared
// job does.
class SharedJob : public CountedDistExecutor {
 public:
  using CountedDistExecutor::CountedDistExecutor;
  ExecResult execute(Context*) override {
    // The last context's release destroys the job, so nothing after this line may touch a member.
    decrExecRefCount();
    return {};
  }
};

TEST(ContextBroadcastTest, OneSharedJobCountsOneHolderPerContextAndGoesWithTheLast) {
  std::atomic<int> destroyed{0};
  std::vector<std::unique_ptr<Context>> contexts;
  for (int i = 0; i < 3; ++i) contexts.push_back(std::make_unique<Context>("shared " + std::to_string(i)));
  auto* job = new SharedJob(&destroyed);
  {
    // With the world stopped no context runs it yet.
    Context::RetryLockingFunctor world("test", false);
    world(100);
    EXPECT_EQ(3u, Context::injectToAll(job, true, false, false));
    // Three contexts give exactly three counts: none is kept for the caller, who must not release
    // the job after handing it over.
    EXPECT_EQ(3u, job->getExecRefCount());
  }
  // The contexts run again once the block has ended; the flush lets all three run the job, so its
  // destruction can be checked.
  Context::flushAllQueues();
  EXPECT_EQ(1, destroyed.load());
}

TEST(ContextBroadcastTest, AReportedBroadcastIsARecoveryStepOfOneItemPerContext) {
  testsupport::TemporaryPersistence store;
  LogLineRecorder log(LoggingService::DEBUG);
  Context a("a");
  Context b("b");
  const auto reached = std::make_shared<Semaphore>(0);
  Context::injectToAll(new WaitExecutor(reached), false, false, true);
  // The wait has a limit, so a broadcast that never arrives fails the test instead of hanging it.
  ASSERT_TRUE(BoundedWait::within(std::chrono::seconds(60)).take(*reached));
  EXPECT_TRUE(log.has("Recovery step 1 (injectToAll Synchronization object) beginning with 2 items to recover"));
}

TEST(ContextBroadcastTest, InvalidatingAllCachesEmptiesEachContextsCache) {
  Context a("a");
  Context b("b");
  auto snapshot = std::make_shared<const InternedStringMap>();
  // Both caches point to one snapshot that the local variable keeps alive, so the null checks show
  // that each cache let go of its own pointer.
  a.getCache().internedStrings = snapshot;
  b.getCache().internedStrings = snapshot;
  Context::invalidateAllCaches();
  // The invalidation reaches the contexts as queued work, so the caches may be checked only after
  // the queues are flushed.
  Context::flushAllQueues();
  EXPECT_EQ(nullptr, a.getCache().internedStrings);
  EXPECT_EQ(nullptr, b.getCache().internedStrings);
}

const SchedulableQueue::Position kEmitter{"Emitter", 4, 17};

class EmitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Jobs left behind by fill or by an emit are dropped while the fixture's members, among them
    // the counter those jobs report to, still exist.
    for (FakeQueue* q : {&first_, &second_}) {
      while (q->qSize() != 0) q->drop();
    }
    // The filter is static state that outlives the fixture; left on, it would silence this channel
    // for later tests.
    ZavuvivivuImplementation::filterEmits("prices", false);
  }
  // Subscribes q to what is emitted to channel.
  void subscribe(FakeQueue& q, const char* channel) {
    subscriptions_.push_back(std::make_unique<ChannelConfiguration::Subscription>(
        channel, &q, ChannelConfiguration::SEND));
  }
  // Fills up to the queue's own maximum, so that the next push finds no room. A failed assertion
  // leaves only this helper, not the test that called it.
  void fill(FakeQueue& q) {
    while (q.qSize() < q.getQueue().maximum()) ASSERT_TRUE(q.injectPush(new CountedExecutor(&destroyed_)));
  }

  // Members are destroyed in reverse order: the subscriptions go first, then the queues and the
  // context, and this counter last.
  std::atomic<int> destroyed_{0};
  Context context_{"emitter"};
  FakeQueue first_{"first", 901, 2};
  FakeQueue second_{"second", 902, 2};
  std::vector<std::unique_ptr<ChannelConfiguration::Subscription>> subscriptions_;
};

TEST_F(EmitTest, AnEmitNobodyReceivesMakesNothing) {
  subscribe(first_, "elsewhere");
  SchedulableQueue::InjectResult r = context_.emitEvent("prices", "Tick(1)", 5.0, kEmitter);
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(0u, first_.qSize());
}

TEST_F(EmitTest, EveryReceiverGetsTheOneEventInLookupOrder) {
  subscribe(first_, "prices");
  subscribe(second_, "prices");
  SchedulableQueue::InjectResult r = context_.emitEvent("prices", "Tick(1)", 5.0, kEmitter);
  EXPECT_TRUE(r.isDone());
  ASSERT_EQ(1u, first_.qSize());
  ASSERT_EQ(1u, second_.qSize());
  // Taking an event passes the queue's count on to the test, which is why the same object is
  // released twice at the end.
  auto* one = dynamic_cast<ExternalEvent*>(first_.take());
  auto* other = dynamic_cast<ExternalEvent*>(second_.take());
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(one, other);  // shared, one count per receiver
  EXPECT_EQ(2u, one->getExecRefCount());
  EXPECT_EQ("Tick(1)", one->line);
  EXPECT_EQ("prices", one->channel);
  EXPECT_EQ(5.0, one->time);
  EXPECT_EQ(nullptr, one->event);
  EXPECT_FALSE(one->isExternalOrigin());
  one->decrExecRefCount();
  other->decrExecRefCount();
}

TEST_F(EmitTest, AFilteredChannelIsNotEmittedTo) {
  subscribe(first_, "prices");
  // The receiver stays subscribed, so only the filter can explain its empty queue; the emit still
  // counts as done and the emitter is not blocked.
  ZavuvivivuImplementation::filterEmits("prices", true);
  EXPECT_TRUE(context_.emitEvent("prices", "Tick(1)", 5.0, kEmitter).isDone());
  EXPECT_EQ(0u, first_.qSize());
}

TEST_F(EmitTest, ReceiversWithFullQueuesBlockTheEmitterInOneListContinuation) {
  subscribe(first_, "prices");
  subscribe(second_, "prices");
  fill(first_);
  fill(second_);
  SchedulableQueue::InjectResult r = context_.emitEvent("prices", "Tick(1)", 5.0, kEmitter);
  ASSERT_FALSE(r.isDone());
  // The caller owns the continuation of an unfinished emit; holding it here makes the reset below
  // destroy it.
  std::unique_ptr<Continuation<ZavuvivivuValue>> blocked(r.continuation());
  auto* list = dynamic_cast<ListContinuation*>(blocked.get());
  ASSERT_NE(nullptr, list);
  // One entry for each receiver that had no room, so the emitter waits on a single object for
  // both.
  EXPECT_EQ(2u, list->size());
  // The emitter gives up (its instance died): the event goes through the
  // receivers' finalizer.
  blocked.reset();
  Context::flushDeadQueue();
  // Where its run would have gone next.
  context_.clearTailRunRouter();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
