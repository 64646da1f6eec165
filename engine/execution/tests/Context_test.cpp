/*
 * Drives Context through its queue, fast-track list, matcher slots, listener sets and id lookup,
 * using small executors whose effects a test can count. Work enters through enqueue or injectToAll
 * and is usually settled by flushAllQueues before its effects are read; other tests call
 * runExecutor and resume the returned continuation by hand. Some jobs sit on the stack and never
 * delete themselves, while others come from new and delete themselves in execute, so the two kinds
 * cannot be swapped. Ids, the processed count and the shutdown flag are static and outlive a test,
 * so tests compare against a baseline or put the old value back.
 */
#include "execution/Context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Executor.h"
#include "execution/PokeExecutor.h"
#include "execution/WaitExecutor.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "types/ZavuvivivuAnyType.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

// Records which contexts ran it and whether it was destroyed.
class CountingJob : public NotPersistentDistExecutor {
 public:
  // Both counters belong to the test and are held by reference, so they must outlive the job. They
  // are atomic because several contexts may run the same job.
  CountingJob(std::atomic<int>& runs, std::atomic<int>& destroyed) : runs_(runs), destroyed_(destroyed) {}
  ~CountingJob() override { destroyed_.fetch_add(1); }
  ExecResult execute(Context*) override {
    runs_.fetch_add(1);
    // Gives up this run's hold on the job. The job may be destroyed here, so runs_ is counted
    // first and no member is touched afterwards.
    decrExecRefCount();
    return {};
  }
  void toString(StringBuffer& out) override { out << "counting job"; }

 private:
  std::atomic<int>& runs_;
  std::atomic<int>& destroyed_;
};

TEST(ContextTest, InjectToAllRunsOnEveryContextAndDestroysOnce) {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  // With no context the job goes at once.
  Context::injectToAll(new CountingJob(runs, destroyed), true, false, false);
  EXPECT_EQ(0, runs.load());
  EXPECT_EQ(1, destroyed.load());

  std::vector<std::unique_ptr<Context>> contexts;
  for (int i = 0; i < 3; ++i) contexts.push_back(std::make_unique<Context>("c" + std::to_string(i)));
  // One job object is shared by the three contexts, so 50 jobs give 50 * 3 = 150 runs but only 50
  // destructions. The job sent before any context existed brings the destroyed count to 51.
  for (int i = 0; i < 50; ++i) Context::injectToAll(new CountingJob(runs, destroyed), true, false, false);
  Context::flushAllQueues();
  EXPECT_EQ(150, runs.load());
  EXPECT_EQ(51, destroyed.load());
}

TEST(ContextTest, FlushWaitsForJobsQueuedFromOtherThreads) {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  Context a("a");
  Context b("b");
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) Context::injectToAll(new CountingJob(runs, destroyed), true, false, false);
    });
  }
  // Joining first ensures that every injection has happened before the flush starts. Then 4
  // threads * 100 jobs on 2 contexts make 800 runs and 400 destructions.
  for (auto& producer : producers) producer.join();
  Context::flushAllQueues();
  EXPECT_EQ(800, runs.load());
  EXPECT_EQ(400, destroyed.load());
}


TEST(ContextTest, IdsAndObjectIdentitiesRiseInCreationOrder) {
  Context a("first");
  Context b("second");
  EXPECT_GT(a.getId(), 0u);
  EXPECT_LT(a.getId(), b.getId());
  EXPECT_EQ(b.getId(), b.getContextId());
  // The counter is static and shared by the whole process, so the test checks only that it is at
  // least 1 and rising, not an exact value.
  int64_t one = Context::nextObjId.fetch_add(1);
  int64_t two = Context::nextObjId.fetch_add(1);
  EXPECT_GE(one, 1);
  EXPECT_LT(one, two);
}

TEST(ContextTest, MatcherVectorGrowsOnFirstUseOnly) {
  Context context("matchers");
  EXPECT_EQ(nullptr, context.getMatcher(7));
  EXPECT_EQ(0u, context.matcherSlots());  // asking does not grow it
  // Slots are indexed by matcher id, so building id 7 grows the vector to 8 slots and leaves 0 to
  // 6 null.
  ZavuvivivuMatch* seven = context.getOrBuildMatcherSlowPath(7, nullptr);
  ASSERT_NE(nullptr, seven);
  EXPECT_EQ(8u, context.matcherSlots());
  for (unsigned id = 0; id < 7; ++id) EXPECT_EQ(nullptr, context.getMatcher(id)) << id;
  EXPECT_EQ(seven, context.getMatcher(7));
  EXPECT_EQ(seven, context.getOrBuildMatcher(7, nullptr));
  // A lower id fills its slot without shrinking the vector.
  ZavuvivivuMatch* two = context.getOrBuildMatcher(2, nullptr);
  EXPECT_NE(seven, two);
  EXPECT_EQ(8u, context.matcherSlots());

  context.freeMatcher(7);
  EXPECT_EQ(nullptr, context.getMatcher(7));
  EXPECT_EQ(two, context.getMatcher(2));
  // Freeing has to accept an empty slot as well as an id past the end. The slot count stays at 8
  // in both cases, because freeing clears a slot and does not resize the vector.
  context.freeMatcher(7);    // already gone
  context.freeMatcher(100);  // never built: nothing grows
  EXPECT_EQ(8u, context.matcherSlots());
  EXPECT_NE(seven, nullptr);
}

TEST(ContextTest, AnyTypeListenersAreKeptPerKindAndCountedOnTheAnyType) {
  Context context("any");
  auto* any = static_cast<ZavuvivivuAnyType*>(ZavuvivivuType::anyType);
  // The any type is reached through a static pointer and may already have listeners, or may not be
  // set up at all. Hence the baseline and the null checks around the count.
  uint32_t before = any == nullptr ? 0 : any->listenerCount();
  int leafA, leafB;
  // The listeners are the addresses of two plain ints and serve only as distinct identities. They
  // must not be dereferenced as nodes.
  auto* a = reinterpret_cast<EventTemplateBaseNode*>(&leafA);
  auto* b = reinterpret_cast<EventTemplateBaseNode*>(&leafB);
  EXPECT_EQ(a, context.addAnyTypeListener(MATCHED, a));
  EXPECT_EQ(b, context.addAnyTypeListener(COMPLETED, b));
  // The same listener may be registered under two kinds. It counts once for each kind, so a, b and
  // a again raise the any type's count by 3.
  EXPECT_EQ(a, context.addAnyTypeListener(UNMATCHED, a));
  EXPECT_TRUE(context.getAnyTypeListeners(MATCHED).contains(a));
  EXPECT_FALSE(context.getAnyTypeListeners(MATCHED).contains(b));
  EXPECT_TRUE(context.getAnyTypeListeners(COMPLETED).contains(b));
  EXPECT_TRUE(context.getAnyTypeListeners(UNMATCHED).contains(a));
  if (any != nullptr) {
    EXPECT_EQ(before + 3, any->listenerCount());
  }
  // Each removal names its kind, so a has to be removed twice. This also returns the shared any
  // type to the count it had before the test.
  context.removeAnyTypeListener(MATCHED, a);
  context.removeAnyTypeListener(COMPLETED, b);
  context.removeAnyTypeListener(UNMATCHED, a);
  for (NodeType kind : {MATCHED, COMPLETED, UNMATCHED}) EXPECT_EQ(0u, context.getAnyTypeListeners(kind).size());
  if (any != nullptr) {
    EXPECT_EQ(before, any->listenerCount());
  }
  EXPECT_STREQ("MATCHED", nodeTypeToString(MATCHED));
  EXPECT_STREQ("COMPLETED", nodeTypeToString(COMPLETED));
  EXPECT_STREQ("UNMATCHED", nodeTypeToString(UNMATCHED));
}

TEST(ContextTest, EndOfPassEmptiesTheFinishedSetThePileAndTheFastTrackList) {
  Context context("pass");
  context.addFinishedListener(41);
  context.addFinishedListener(42);
  EXPECT_TRUE(context.isFinishedListener(41));
  EXPECT_FALSE(context.isFinishedListener(43));
  // The address is remembered so that the same request after endOfPass can show that the pile was
  // rewound. Memory from the pile is therefore valid only until the pass ends.
  void* piece = context.getCurrentPile().get(64);
  EXPECT_NE(nullptr, piece);
  std::atomic<int> runs{0}, destroyed{0};
  // This job sits on the stack and is only listed, not run: execute drops a reference and could
  // try to delete it.
  CountingJob job(runs, destroyed);
  context.injectFastTrackEvent(&job);
  EXPECT_EQ(1u, context.getFastTrackQueue().count());
  context.endOfPass();
  EXPECT_FALSE(context.isFinishedListener(41));
  EXPECT_FALSE(context.isFinishedListener(42));
  EXPECT_EQ(0u, context.getFastTrackQueue().count());
  // The pile hands out its first piece again.
  EXPECT_EQ(piece, context.getCurrentPile().get(64));
}

TEST(ContextTest, SharedEventFlagKeepsTheCopyUntilCleared) {
  Context context("shared");
  EXPECT_FALSE(context.isSharedEvent());
  EXPECT_EQ(nullptr, context.getSharedEventCopy());
  // Any non-null address will do as the copy, since the test only compares the pointer. It does
  // not point at a real event.
  auto* copy = reinterpret_cast<ZavuvivivuEvent*>(&context);
  context.setSharedEvent(true);
  context.setSharedEventCopy(copy);
  EXPECT_TRUE(context.isSharedEvent());
  EXPECT_EQ(copy, context.getSharedEventCopy());
  // Clearing the flag also forgets the copy, so a later event cannot pick up a stale one.
  context.setSharedEvent(false);
  EXPECT_EQ(nullptr, context.getSharedEventCopy());
}

TEST(ContextTest, ProcessedCountIsPublishedWhenTheContextPosts) {
  Context context("processed");
  context.incrProcessed();
  context.incrProcessed();
  EXPECT_EQ(2u, context.getUnpublishedProcessed());
  // The total is static and may already hold counts from elsewhere, so it is read just before
  // posting. The context keeps its own count until then; posting adds the 2 and sets the local
  // count back to 0.
  uint64_t before = EngineState::numProcessed.load();
  context.postIfNeeded(false);
  EXPECT_EQ(before + 2, EngineState::numProcessed.load());
  EXPECT_EQ(0u, context.getUnpublishedProcessed());
  context.setTime(12.5);
  EXPECT_EQ(12.5, context.getTime());
}

// Suspends twice, then finishes with the job that made it as the executor
// whose postexecute must follow.
class TwoStepContinuation : public Continuation<Executor*> {
 public:
  explicit TwoStepContinuation(Executor* job) : job_(job) {}
  Result resume(Context*) override {
    // The first resume raises resumed_ to 1 and returns this, which means still pending. The
    // second raises it to 2 and hands back the job, so that its postexecute is called.
    if (++resumed_ < 2) return this;
    return job_;
  }

 private:
  Executor* job_;
  int resumed_ = 0;
};

class SuspendingJob : public Executor {
 public:
  ExecResult execute(Context* context) override {
    // The listener id is a marker for the pass: it stays in the finished set while the unit is
    // suspended and goes when the pass ends.
    context->addFinishedListener(7);
    return static_cast<Continuation<Executor*>*>(new TwoStepContinuation(this));
  }
  ExecResult postexecute(Context*) override {
    // The job does not delete itself here or in execute, so the test owns it and can read the
    // count afterwards.
    ++postexecuted;
    return {};
  }
  void toString(StringBuffer& out) override { out << "suspending job"; }
  int postexecuted = 0;
};

// Appends the jobs to its context's fast-track list when run.
class RoutingJob : public NotPersistentExecutor {
 public:
  explicit RoutingJob(std::vector<Executor*> routed) : routed_(std::move(routed)) {}
  // Unlike OrderJob, this job does not delete itself, so tests keep it on the stack and read runs
  // once the pass is over. The routed pointers are not owned either.
  ExecResult execute(Context* context) override {
    ++runs;
    for (Executor* job : routed_) context->injectFastTrackEvent(job);
    return {};
  }
  void toString(StringBuffer& out) override { out << "routing job"; }
  int runs = 0;

 private:
  std::vector<Executor*> routed_;
};

// Resumes a continuation the way its holder does, until it is done.
void resumeToEnd(Context& context, Continuation<Executor*>* pending) {
  // A null continuation means the unit is complete, so a unit that never suspended skips the loop.
  while (pending != nullptr) {
    Continuation<Executor*>::Result r = pending->resume(&context);
    // A continuation that returns itself must stay alive to be resumed again. If the result names
    // another one, or none, the old one is finished with and is freed here, after the result has
    // been read.
    if (r.continuation() != pending) delete pending;
    pending = r.continuation();
  }
}

TEST(ContextTest, RunExecutorHandsBackTheRestOfASuspendedUnit) {
  Context context("runner");
  SuspendingJob job;
  Continuation<Executor*>* rest = context.runExecutor(&job);
  ASSERT_NE(nullptr, rest);
  // The rest comes back before postexecute has run, and whoever holds it must resume it to the
  // end. Only then does postexecute run, once, and the pass close.
  EXPECT_EQ(0, job.postexecuted);
  EXPECT_TRUE(context.isFinishedListener(7));  // the pass has not ended
  resumeToEnd(context, rest);
  EXPECT_EQ(1, job.postexecuted);
  EXPECT_FALSE(context.isFinishedListener(7));
}

TEST(ContextTest, FastTrackedWorkRunsBeforeThePassEnds) {
  Context context("fast track");
  SuspendingJob routedLater;
  RoutingJob inner({&routedLater});
  RoutingJob outer({&inner});
  // Here outer appends inner, and inner appends routedLater while the list is already being worked
  // through. The list must therefore be read until it is empty, not up to the length it had at the
  // start, and a listed job that suspends must also be finished within the pass.
  resumeToEnd(context, context.runExecutor(&outer));
  EXPECT_EQ(1, outer.runs);
  EXPECT_EQ(1, inner.runs);                // appended by outer
  EXPECT_EQ(1, routedLater.postexecuted);  // appended by inner while the list ran
  EXPECT_EQ(0u, context.getFastTrackQueue().count());
}

// Records the order in which jobs ran.
class OrderJob : public NotPersistentExecutor {
 public:
  OrderJob(std::vector<int>& order, int n) : order_(order), n_(n) {}
  ExecResult execute(Context*) override {
    // Recorded before the job deletes itself, since order_ and n_ are gone after that. Instances
    // must come from new.
    order_.push_back(n_);
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "order job"; }

 private:
  std::vector<int>& order_;
  int n_;
};

TEST(ContextTest, AQueuedJobThatSuspendsIsResumedByTheContextBeforeLaterWork) {
  Context context("resumer");
  SuspendingJob first;  // RUNNABLE continuation: rescheduled at once
  std::vector<int> order;
  // The context resumes this job's continuation itself; the test does not call resume. The
  // continuation keeps the default RUNNABLE state, so nothing outside has to wake the context.
  context.enqueue(&first);
  context.enqueue(new OrderJob(order, 1));
  context.enqueue(new OrderJob(order, 2));
  Context::flushAllQueues();
  EXPECT_EQ(1, first.postexecuted);
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_EQ(BaseContinuation::IDLE, context.getRunningState());
}

// Waits (BLOCKED) until the test lets it go, then finishes.
class BlockedContinuation : public Continuation<Executor*> {
 public:
  explicit BlockedContinuation(std::atomic<bool>& released, std::atomic<int>& finished)
      : released_(released), finished_(finished) {}
  Result resume(Context*) override {
    // Returning this while the flag is unset keeps the unit pending. A wake-up that comes too
    // early therefore changes nothing, and the context blocks again.
    if (!released_.load()) return this;
    finished_.fetch_add(1);
    return Result();
  }
  // BLOCKED tells the context not to reschedule itself at once, as it would for RUNNABLE. It stays
  // parked until someone adds it to the scheduler.
  State getState() override { return BLOCKED; }

 private:
  std::atomic<bool>& released_;
  std::atomic<int>& finished_;
};

class BlockingJob : public NotPersistentExecutor {
 public:
  BlockingJob(std::atomic<bool>& released, std::atomic<int>& finished) : released_(released), finished_(finished) {}
  ExecResult execute(Context*) override {
    // Built before the job deletes itself, because it takes its references from the job's members.
    // Those references bind to the test's own variables, so the continuation outlives the job
    // without trouble.
    auto* waiting = new BlockedContinuation(released_, finished_);
    delete this;
    return static_cast<Continuation<Executor*>*>(waiting);
  }
  void toString(StringBuffer& out) override { out << "blocking job"; }

 private:
  std::atomic<bool>& released_;
  std::atomic<int>& finished_;
};

// Posts a semaphore when run.
class SignalJob : public NotPersistentExecutor {
 public:
  explicit SignalJob(Semaphore& ran) : ran_(ran) {}
  ExecResult execute(Context*) override {
    // Posts through the reference before the delete, for the same reason as in OrderJob. The
    // semaphore belongs to the test.
    ran_.post();
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "signal job"; }

 private:
  Semaphore& ran_;
};

TEST(ContextTest, ABlockedContextWaitsUntilRescheduled) {
  Context context("blocked");
  std::atomic<bool> released{false};
  std::atomic<int> finished{0};
  std::vector<int> order;
  Semaphore blockedRan(0);
  context.enqueue(new SignalJob(blockedRan));
  context.enqueue(new BlockingJob(released, finished));
  context.enqueue(new OrderJob(order, 1));
  // The semaphore shows only that the context has begun its queue. The blocking job may not have
  // run yet, which is why the running state is polled as well.
  blockedRan.wait();
  // The run ends BLOCKED; nothing behind the blocked job runs meanwhile.
  while (context.getRunningState() != BaseContinuation::BLOCKED) std::this_thread::yield();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(0, finished.load());

  // Set before the context is rescheduled. In the other order the context could resume, find the
  // flag unset and block again with nobody left to wake it.
  released.store(true);
  {
    // addToSchedulerLocked expects the caller to hold the queue's mutex. The inner braces release
    // it before the flush.
    AutoMutex held(&context.getQueue());
    context.addToSchedulerLocked(nullptr, false, nullptr);  // what the awaited queue does
  }
  Context::flushAllQueues();
  EXPECT_EQ(1, finished.load());
  EXPECT_EQ((std::vector<int>{1}), order);
}

TEST(ContextTest, AnIdleContextLeavesItsFirstTimerTimeInTheQueue) {
  Context context("idle");
  // A context that has not yet run reports -1.0. After a run that ends idle with no timer set, it
  // reports kNoTimer instead.
  EXPECT_EQ(-1.0, context.getNextTimerTime());
  Semaphore ran(0);
  context.enqueue(new SignalJob(ran));
  Context::flushAllQueues();
  EXPECT_EQ(BaseContinuation::IDLE, context.getRunningState());
  EXPECT_EQ(Rouser::kNoTimer, context.getNextTimerTime());
  EXPECT_FALSE(context.isScheduled());
}

// Throws when run.
class ThrowingJob : public NotPersistentExecutor {
 public:
  ExecResult execute(Context* context) override {
    context->addFinishedListener(9);
    // The job frees itself before throwing, since no line after the throw would run. The exception
    // does not refer to any member.
    delete this;
    throw std::runtime_error("boom");
  }
  void toString(StringBuffer& out) override { out << "throwing job"; }
};

TEST(ContextTest, AnExecutorThatThrowsIsLoggedAndTheNextOneRuns) {
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  Context context("thrower");
  std::vector<int> order;
  context.enqueue(new ThrowingJob());
  context.enqueue(new OrderJob(order, 1));
  Context::flushAllQueues();
  // The exception stays inside the context: the message is logged, the failed unit's pass is
  // closed, so id 9 is gone, and the next queued job runs.
  EXPECT_EQ((std::vector<int>{1}), order);
  EXPECT_TRUE(log.has("Caught unexpected std::exception processing an event/request: boom"));
  EXPECT_FALSE(context.isFinishedListener(9));  // the failed unit's pass ended
}

// A routed event that throws ends only itself: the events routed after it
// in the same pass still run.
TEST(ContextTest, AFastTrackedEventThatThrowsLeavesTheRestOfTheListToRun) {
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  Context context("fast thrower");
  SuspendingJob routedAfter;
  // The throwing job comes first in the list on purpose, so that the suspending job behind it can
  // complete only if the list carries on after the exception.
  RoutingJob outer({new ThrowingJob(), &routedAfter});
  resumeToEnd(context, context.runExecutor(&outer));
  EXPECT_EQ(1, routedAfter.postexecuted);
  EXPECT_TRUE(log.has("Internal error: caught unexpected exception in Context::processFastTrackQueues"));
  EXPECT_EQ(0u, context.getFastTrackQueue().count());
}

TEST(ContextTest, AMakerOwnedContextRunsWhatIsQueuedBeforeItGoes) {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  {
    // The counters are declared outside this block because the context's destructor still runs
    // queued jobs, and those jobs write to them. With no flush here, all 100 runs depend on that
    // destructor.
    Context context("going");
    for (int i = 0; i < 100; ++i) context.enqueue(new CountingJob(runs, destroyed));
  }
  EXPECT_EQ(100, runs.load());
  EXPECT_EQ(100, destroyed.load());
}

TEST(ContextTest, LiveContextsAreFoundByIdAndLeaveWhenNobodyHoldsThem) {
  Context parent("parent");
  parent.setTime(42.5);
  EXPECT_FALSE(Context::getContextByIdLive(0, &parent, "none", false));  // id 0 names no context

  // Takes a fresh id from the shared counter, so that it cannot match the parent or another
  // context.
  uint64_t id = Context::nextContextId.fetch_add(1);
  Context::LiveRef first = Context::getContextByIdLive(id, &parent, "child", false);
  ASSERT_TRUE(first);
  EXPECT_EQ("child", first->getName());
  EXPECT_EQ(id, first->getId());
  EXPECT_EQ(42.5, first->getTime());  // the parent's time
  EXPECT_EQ(1u, first->getLiveCount());
  // A second request for a live id returns the existing context and raises its live count to 2. It
  // does not make a new one.
  Context::LiveRef second = Context::getContextByIdLive(id, &parent, "other", false);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(2u, first->getLiveCount());
  EXPECT_FALSE(first->isEmpty());
  Context::ContextRef found = Context::getContextById(id, "test");
  EXPECT_EQ(first.get(), found.get());
  found.reset();

  // Work still runs there while a live reference exists.
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  first->enqueue(new CountingJob(runs, destroyed));
  Context::flushAllQueues();
  EXPECT_EQ(1, runs.load());
  EXPECT_TRUE(Context::getContextById(id, "test"));

  second.reset();
  // Finishing happens on the context's own schedule and not inside reset, so the loop polls until
  // the id can no longer be found.
  first.reset();  // the last one pokes it: idle and empty, it finishes
  while (Context::getContextById(id, "test")) std::this_thread::yield();
  EXPECT_FALSE(Context::getContextById(id, "test"));
}

// A CountingJob that each context gets a copy of.
class CopiedJob : public CountingJob {
 public:
  // The counters are kept here as well because the base class holds its own as private, and
  // copyDistExec needs them for the new job.
  CopiedJob(std::atomic<int>& runs, std::atomic<int>& destroyed) : CountingJob(runs, destroyed), runs_(runs), destroyed_(destroyed) {}
  bool needCopyAcrossContexts() override { return true; }
  DistributableExecutor* copyDistExec() override { return new CopiedJob(runs_, destroyed_); }

 private:
  std::atomic<int>& runs_;
  std::atomic<int>& destroyed_;
};

TEST(ContextTest, InjectToAllCopiesForContextsThatNeedTheirOwn) {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  Context a("copies a");
  Context b("copies b");
  unsigned reached = Context::injectToAll(new CopiedJob(runs, destroyed), true, false, false);
  EXPECT_GE(reached, 2u);
  Context::flushAllQueues();
  EXPECT_EQ(static_cast<int>(reached), runs.load());
  // Each context reached runs and frees its own copy, and the original is freed too. With exactly
  // two contexts reached, that makes 2 runs and 3 destructions.
  EXPECT_EQ(static_cast<int>(reached) + 1, destroyed.load());
}

TEST(ContextTest, MarkerExecutorsDescribeThemselves) {
  // Shared with the wait executor, so the test can still query the semaphore after the last run.
  const auto posted = std::make_shared<Semaphore>(0);
  struct Case {
    Executor* executor;
    const char* text;
    bool ignoreIdle, alwaysPush, avoidHop;
  };
  auto* wait = new WaitExecutor(posted);
  auto* poke = new PokeExecutor();
  const Case cases[] = {{wait, "Synchronization object", true, true, true}, {poke, "Context poking thing", false, true, false}};
  for (const Case& c : cases) {
    StringBuffer text;
    c.executor->toString(text);
    // StringBuffer needs an explicit terminator before its data can be read as a C string.
    text.terminate();
    EXPECT_STREQ(c.text, text.data);
    EXPECT_EQ(c.ignoreIdle, c.executor->canIgnoreIdle()) << c.text;
    EXPECT_EQ(c.alwaysPush, c.executor->alwaysPushesOntoQueues()) << c.text;
    EXPECT_EQ(c.avoidHop, c.executor->canAvoidThreadHop()) << c.text;
  }
  // A wait executor held by three queues posts once, after the third run.
  wait->incrExecRefCount(2);
  wait->execute(nullptr);
  wait->execute(nullptr);
  EXPECT_FALSE(posted->trywait());
  wait->execute(nullptr);
  EXPECT_TRUE(posted->trywait());
  EXPECT_FALSE(posted->trywait());
  poke->execute(nullptr);
}

TEST(ContextTest, AFlushInterruptedByShutdownSaysSo) {
  // No context here, so nothing dies with the flag set.
  SchedulableQueue::shutdownRequested.store(true);
  try {
    Context::flushAllQueues();
    // Reached only if the flush returns normally. This failure is not fatal, so the flag is still
    // reset below.
    ADD_FAILURE() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Context::flushAllQueues() Interrupted by Shutdown Request - operation completed unsuccessfully",
                 e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  // The flag is shared by the whole process; left set, it would interrupt flushes in later tests
  // too.
  SchedulableQueue::shutdownRequested.store(false);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
