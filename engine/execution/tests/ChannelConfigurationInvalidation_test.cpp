// How subscription changes empty the channel caches: ContextInvalidators
// and its runner, NonContextCache, CacheInvalidator and
// Context::invalidateCaches.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "engineclient/StringBuffer.h"
#include "execution/CacheInvalidator.h"
#include "execution/Context.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/FunctionExecutor.h"
#include "types/InternedStrings.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeQueue;
constexpr auto kSendBit = ChannelConfiguration::INPUT;

// Queue ids a non-context cache answers for a send to channel.
std::vector<uint64_t> sharedLookup(ChannelConfiguration::NonContextCache& cache, const char* channel) {
  std::vector<uint64_t> ids;
  cache.lookup(channel, "test", ChannelConfiguration::INPUT,
               [&](const ChannelConfiguration::QueueRef* queues, unsigned count) {
                 for (unsigned i = 0; i < count; ++i) ids.push_back(queues[i]->getId());
               });
  return ids;
}

// Waits (bounded) until the runner has gone idle.
void waitIdle(ChannelConfiguration::ContextInvalidators& invalidators) {
  for (int i = 0; i < 5000 && invalidators.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(invalidators.isRunning());
}

TEST(ChannelConfigurationInvalidationTest, WithoutABookKeepingPoolAWakeupOnlyRemembersTheChange) {
  ASSERT_EQ(nullptr, Context::bookKeepingJobs.load());
  auto invalidators = std::make_shared<ChannelConfiguration::ContextInvalidators>();
  invalidators->wakeup();
  EXPECT_TRUE(invalidators->isPending());
  EXPECT_FALSE(invalidators->isRunning());
}

TEST(ChannelConfigurationInvalidationTest, ARunnerInvalidatesOnlyWhenAGenerationMoved) {
  FakeQueue receiver("runnerReceiver", 8101, 0);
  auto shared = ChannelConfiguration::NonContextCache::create();
  auto invalidators = std::make_shared<ChannelConfiguration::ContextInvalidators>();
  ChannelConfiguration::ContextInvalidators::Runner runner(invalidators);

  // A subscription that came and went moved the generation since 0.
  { ChannelConfiguration::Subscription passing("runnerPassing", &receiver, kSendBit); }
  invalidators->wakeup();
  runner.runJob();
  EXPECT_EQ(1u, invalidators->invalidations());
  EXPECT_FALSE(invalidators->isPending());

  auto sub = std::make_unique<ChannelConfiguration::Subscription>("runnerChan", &receiver, kSendBit);
  EXPECT_EQ(sharedLookup(*shared, "runnerChan"), std::vector<uint64_t>{8101});
  EXPECT_EQ(1u, shared->filledEntries());
  invalidators->wakeup();
  runner.runJob();
  EXPECT_EQ(2u, invalidators->invalidations());
  EXPECT_EQ(0u, shared->filledEntries()) << "a moved generation empties the non-context caches";

  EXPECT_EQ(sharedLookup(*shared, "runnerChan"), std::vector<uint64_t>{8101});
  invalidators->wakeup();  // reported, but nothing changed
  runner.runJob();
  EXPECT_EQ(2u, invalidators->invalidations());
  EXPECT_EQ(1u, shared->filledEntries());

  sub.reset();
  invalidators->wakeup();
  runner.runJob();
  EXPECT_EQ(0u, shared->filledEntries()) << "no cache holds the unsubscribed receiver any more";
}

TEST(ChannelConfigurationInvalidationTest, ContextInvalidateCachesEmptiesBothCachesAndTheSnapshot) {
  FakeQueue receiver("contextReceiver", 8201, 0);
  ChannelConfiguration::Subscription sub("contextChan", &receiver,
                                         ChannelConfiguration::INPUT_AND_SEND);
  Context context("cachesContext");
  auto& sends = context.getChannelLookup(ChannelConfiguration::INPUT);
  auto& emits = context.getChannelLookup(ChannelConfiguration::SEND);
  EXPECT_NE(&sends, &emits);
  EXPECT_NE(nullptr, sends.lookup("contextChan", "test", ChannelConfiguration::INPUT));
  EXPECT_NE(nullptr, emits.lookup("contextChan", "test", ChannelConfiguration::SEND));
  context.getCache().internedStrings = std::make_shared<const InternedStringMap>();

  // The way the runner reaches every context: a shared CacheInvalidator.
  Context::invalidateAllCaches();
  Context::flushAllQueues();
  EXPECT_EQ(0u, sends.filledEntries());
  EXPECT_EQ(0u, emits.filledEntries());
  EXPECT_EQ(nullptr, context.getCache().internedStrings);
}

TEST(ChannelConfigurationInvalidationTest, ACacheInvalidatorIsNamedAndNeverPersisted) {
  auto* job = new CacheInvalidator();
  StringBuffer text;
  job->toString(text);
  EXPECT_EQ("CacheInvalidator", std::string(text.data, text.size));
  Executor* persisted = nullptr;
  EXPECT_EQ(nullptr, job->copyToPersisted(&persisted, CorrObjBaseConstructorArgs(nullptr)));
  job->decrExecRefCount();
}

TEST(ChannelConfigurationInvalidationTest, InTheEngineChangesEmptyEveryCacheThroughOneRunnerAtATime) {
  Context::initMainContext();
  auto invalidators = ChannelConfiguration::getInvalidators();
  ASSERT_NE(nullptr, invalidators);
  FakeQueue receiver("engineReceiver", 8301, 0);
  auto shared = ChannelConfiguration::NonContextCache::create();
  {
    Context context("engineContext");
    auto& sends = context.getChannelLookup(ChannelConfiguration::INPUT);
    {
      ChannelConfiguration::Subscription sub("engineChan", &receiver, kSendBit);
      waitIdle(*invalidators);
      EXPECT_EQ(sharedLookup(*shared, "engineChan"), std::vector<uint64_t>{8301});
      // A context's caches are its own thread's.
      testsupport::runOn(context, [&](Context*) {
        EXPECT_NE(nullptr, sends.lookup("engineChan", "test", ChannelConfiguration::INPUT));
      });
      const uint64_t before = invalidators->invalidations();
      // A burst of changes from several threads: each wakes the
      // invalidators, which never queue more than one runner.
      std::vector<std::thread> changers;
      for (int t = 0; t < 4; ++t) {
        changers.emplace_back([&receiver] {
          for (int i = 0; i < 200; ++i) ChannelConfiguration::Subscription burst("engineBurst", &receiver, kSendBit);
        });
      }
      for (std::thread& t : changers) t.join();
      waitIdle(*invalidators);
      EXPECT_GT(invalidators->invalidations(), before);
      // How many passes the changes share depends on timing; never more
      // than one pass per change.
      EXPECT_LE(invalidators->invalidations(), before + 1600) << "at most one pass per change";
      EXPECT_FALSE(invalidators->isPending());
    }
    // The unsubscription's pass empties the non-context cache on the
    // runner and the context's caches on the context's thread.
    waitIdle(*invalidators);
    Context::flushAllQueues();
    EXPECT_EQ(0u, shared->filledEntries());
    EXPECT_EQ(0u, sends.filledEntries());
  }
  shared.reset();
  Context::postShutdown();
  // The receiver's destructor waits for references: none is left anywhere.
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
