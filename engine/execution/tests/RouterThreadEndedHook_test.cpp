#include "execution/RouterThreadEndedHook.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {
namespace {

// Keeps each thread's cache list in a thread-local slot.
class ThreadCacheGetter : public PTCacheGetter {
 public:
  PTCacheList* getPTCache() override { return current(); }
  void setPTCache(PTCacheList* cache) override { current() = cache; }

 private:
  static PTCacheList*& current() {
    thread_local PTCacheList* cache = nullptr;
    return cache;
  }
};

TEST(RouterThreadEndedHookTest, WorkerGetsItsOwnCacheListForItsLifeOnly) {
  ThreadCacheGetter getter;
  PTCacheGetter::getter = &getter;
  bool hadNoneBefore = false, hadOneWhileRunning = false, hadNoneAfter = false;
  std::thread worker([&] {
    hadNoneBefore = getter.getPTCache() == nullptr;
    RouterThreadEndedHook::instance().threadStarted();
    hadOneWhileRunning = getter.getPTCache() != nullptr;
    // The cache serves the pools while installed.
    ObjectPool pool(56, "RouterThreadEndedHook_test");
    pool.free(pool.alloc());
    RouterThreadEndedHook::instance().threadEnded();
    hadNoneAfter = getter.getPTCache() == nullptr;
  });
  worker.join();
  PTCacheGetter::getter = nullptr;
  EXPECT_TRUE(hadNoneBefore);
  EXPECT_TRUE(hadOneWhileRunning);
  EXPECT_TRUE(hadNoneAfter);
}

// An idle worker whose lists hold kIdleReleaseBytes or more gives every
// cached block back; one that holds less keeps them for its next work.
TEST(RouterThreadEndedHookTest, AnIdleWorkerGivesBackWhatItsListsHoldAfterABurst) {
  ThreadCacheGetter getter;
  PTCacheGetter::getter = &getter;
  struct Case {
    size_t blocks;
    bool givenBack;
  };
  // Blocks of 216 bytes: the worker's deep list of the class keeps 10000.
  const size_t below = RouterThreadEndedHook::kIdleReleaseBytes / 216 / 2;
  const size_t above = RouterThreadEndedHook::kIdleReleaseBytes / 216 + 100;
  for (const Case& c : {Case{below, false}, Case{above, true}}) {
    uint64_t before = 0, after = 0;
    std::thread worker([&] {
      RouterThreadEndedHook::instance().threadStarted();
      ObjectPool pool(216, "RouterThreadEndedHook_test");
      std::vector<void*> blocks(c.blocks);
      for (void*& block : blocks) block = pool.alloc();
      for (void* block : blocks) pool.free(block);
      before = getter.getPTCache()->heldBytes();
      RouterThreadEndedHook::instance().threadIdle();
      after = getter.getPTCache()->heldBytes();
      RouterThreadEndedHook::instance().threadEnded();
    });
    worker.join();
    EXPECT_GE(before, c.blocks * 216) << c.blocks;
    EXPECT_EQ(after, c.givenBack ? 0 : before) << c.blocks;
  }
  PTCacheGetter::getter = nullptr;
}

TEST(RouterThreadEndedHookTest, WithoutGetterNothingIsInstalled) {
  ASSERT_EQ(PTCacheGetter::getter, nullptr);
  std::thread worker([] {
    RouterThreadEndedHook::instance().threadStarted();
    RouterThreadEndedHook::instance().threadEnded();
  });
  worker.join();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
