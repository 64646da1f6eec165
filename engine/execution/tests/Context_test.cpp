#include "execution/Context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {
namespace {

// Records which contexts ran it and whether it was destroyed.
class CountingJob : public NotPersistentDistExecutor {
 public:
  CountingJob(std::atomic<int>& runs, std::atomic<int>& destroyed) : runs_(runs), destroyed_(destroyed) {}
  ~CountingJob() override { destroyed_.fetch_add(1); }
  void execute(Context*) override {
    runs_.fetch_add(1);
    decrExecRefCount();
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

}  // namespace
}  // namespace com::veloq::zavuvivivu
