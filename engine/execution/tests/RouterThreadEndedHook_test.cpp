#include "execution/RouterThreadEndedHook.h"

#include <gtest/gtest.h>

#include <thread>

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
