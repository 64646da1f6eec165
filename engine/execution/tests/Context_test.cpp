#include "execution/Context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Executor.h"
#include "types/ZavuvivivuAnyType.h"

namespace com::veloq::zavuvivivu {
namespace {

// Records which contexts ran it and whether it was destroyed.
class CountingJob : public NotPersistentDistExecutor {
 public:
  CountingJob(std::atomic<int>& runs, std::atomic<int>& destroyed) : runs_(runs), destroyed_(destroyed) {}
  ~CountingJob() override { destroyed_.fetch_add(1); }
  ExecResult execute(Context*) override {
    runs_.fetch_add(1);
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
  for (auto& producer : producers) producer.join();
  Context::flushAllQueues();
  EXPECT_EQ(800, runs.load());
  EXPECT_EQ(400, destroyed.load());
}

TEST(ContextTest, ConstantTablesAreKeptPerContextAndId) {
  Context context("constants");
  auto& table = context.getConstantTable(7);
  EXPECT_TRUE(table.empty());
  ZavuvivivuValue v;
  v.i = 42;
  table.push_back(v);
  EXPECT_EQ(42, context.getConstantTable(7)[0].i);
  EXPECT_TRUE(context.hasConstantTable(7));
  EXPECT_FALSE(context.hasConstantTable(8));
  context.freeConstantTable(7);
  EXPECT_FALSE(context.hasConstantTable(7));
}

TEST(ContextTest, MainContextRunsTheBookKeeping) {
  EXPECT_EQ(nullptr, Context::bookKeepingJobs.load());
  Context::initMainContext();
  EXPECT_NE(nullptr, Context::bookKeepingJobs.load());
  EXPECT_EQ(Context::mainContext.load(), Context::bookKeepingJobs.load());
  Context::postShutdown();
  EXPECT_EQ(nullptr, Context::bookKeepingJobs.load());
  EXPECT_EQ(nullptr, Context::mainContext.load());
}


TEST(ContextTest, IdsAndObjectIdentitiesRiseInCreationOrder) {
  Context a("first");
  Context b("second");
  EXPECT_GT(a.getId(), 0u);
  EXPECT_LT(a.getId(), b.getId());
  EXPECT_EQ(b.getId(), b.getContextId());
  int64_t one = Context::nextObjId.fetch_add(1);
  int64_t two = Context::nextObjId.fetch_add(1);
  EXPECT_GE(one, 1);
  EXPECT_LT(one, two);
}

TEST(ContextTest, MatcherVectorGrowsOnFirstUseOnly) {
  Context context("matchers");
  EXPECT_EQ(nullptr, context.getMatcher(7));
  EXPECT_EQ(0u, context.matcherSlots());  // asking does not grow it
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
  context.freeMatcher(7);    // already gone
  context.freeMatcher(100);  // never built: nothing grows
  EXPECT_EQ(8u, context.matcherSlots());
  EXPECT_NE(seven, nullptr);
}

TEST(ContextTest, AnyTypeListenersAreKeptPerKindAndCountedOnTheAnyType) {
  Context context("any");
  auto* any = static_cast<ZavuvivivuAnyType*>(ZavuvivivuType::anyType);
  uint32_t before = any == nullptr ? 0 : any->listenerCount();
  int leafA, leafB;
  auto* a = reinterpret_cast<EventTemplateBaseNode*>(&leafA);
  auto* b = reinterpret_cast<EventTemplateBaseNode*>(&leafB);
  EXPECT_EQ(a, context.addAnyTypeListener(MATCHED, a));
  EXPECT_EQ(b, context.addAnyTypeListener(COMPLETED, b));
  EXPECT_EQ(a, context.addAnyTypeListener(UNMATCHED, a));
  EXPECT_TRUE(context.getAnyTypeListeners(MATCHED).contains(a));
  EXPECT_FALSE(context.getAnyTypeListeners(MATCHED).contains(b));
  EXPECT_TRUE(context.getAnyTypeListeners(COMPLETED).contains(b));
  EXPECT_TRUE(context.getAnyTypeListeners(UNMATCHED).contains(a));
  if (any != nullptr) {
    EXPECT_EQ(before + 3, any->listenerCount());
  }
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
  void* piece = context.getCurrentPile().get(64);
  EXPECT_NE(nullptr, piece);
  std::atomic<int> runs{0}, destroyed{0};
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
  auto* copy = reinterpret_cast<ZavuvivivuEvent*>(&context);
  context.setSharedEvent(true);
  context.setSharedEventCopy(copy);
  EXPECT_TRUE(context.isSharedEvent());
  EXPECT_EQ(copy, context.getSharedEventCopy());
  context.setSharedEvent(false);
  EXPECT_EQ(nullptr, context.getSharedEventCopy());
}

TEST(ContextTest, ProcessedCountIsPublishedWhenTheContextPosts) {
  Context context("processed");
  context.incrProcessed();
  context.incrProcessed();
  EXPECT_EQ(2u, context.getUnpublishedProcessed());
  uint64_t before = ZavuvivivuEventType::nProcessed.load();
  context.postIfNeeded(false);
  EXPECT_EQ(before + 2, ZavuvivivuEventType::nProcessed.load());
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
    context->addFinishedListener(7);
    return static_cast<Continuation<Executor*>*>(new TwoStepContinuation(this));
  }
  ExecResult postexecute(Context*) override {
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

TEST(ContextTest, RunExecutorResumesUntilDoneThenPostexecutesAndEndsThePass) {
  Context context("runner");
  SuspendingJob job;
  context.runExecutor(&job);
  EXPECT_EQ(1, job.postexecuted);
  EXPECT_FALSE(context.isFinishedListener(7));
}

TEST(ContextTest, FastTrackedWorkRunsBeforeThePassEnds) {
  Context context("fast track");
  SuspendingJob routedLater;
  RoutingJob inner({&routedLater});
  RoutingJob outer({&inner});
  context.runExecutor(&outer);
  EXPECT_EQ(1, outer.runs);
  EXPECT_EQ(1, inner.runs);  // appended by outer
  EXPECT_EQ(1, routedLater.postexecuted);  // appended by inner while the list ran
  EXPECT_EQ(0u, context.getFastTrackQueue().count());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
