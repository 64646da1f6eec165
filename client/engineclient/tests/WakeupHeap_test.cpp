#include "engineclient/WakeupHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace com::veloq::zavuvivivu::corba {
namespace {

TEST(WakeupHeapTest, AValueAlreadyReachedReturnsAtOnce) {
  WakeupHeap<uint64_t> heap;
  heap.notify(7);
  EXPECT_TRUE(heap.blockUntil(5));
  EXPECT_TRUE(heap.blockUntil(7));
}

TEST(WakeupHeapTest, TheCounterNeverFalls) {
  WakeupHeap<uint64_t> heap;
  heap.notify(7);
  heap.notify(3);
  EXPECT_EQ(heap.lastNotified(), 7u);
}

// A waiter for 9 stays blocked by 8 and wakes on a notify that reaches 9.
class WakeupHeapWaiterTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(WakeupHeapWaiterTest, WakesOnlyWhenItsValueIsReached) {
  WakeupHeap<uint64_t> heap;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = heap.blockUntil(9) ? 1 : 0; });
  heap.notify(8);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  heap.notify(GetParam());
  waiter.join();
  EXPECT_EQ(result.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, WakeupHeapWaiterTest, ::testing::Values(9u, 12u));

// A wait with a limit: one that times out says so and leaves nothing in
// the heap (a later notify wakes no one who has gone), one that is reached
// or stopped in time says that.
TEST(WakeupHeapTest, ALimitedWaitTimesOutAndLeavesTheHeapAsItWas) {
  WakeupHeap<uint64_t> heap;
  bool timedOut = false;
  EXPECT_FALSE(heap.blockUntil(3, 20, timedOut));
  EXPECT_TRUE(timedOut);
  heap.notify(3);
  EXPECT_TRUE(heap.blockUntil(3, 20, timedOut));
  EXPECT_FALSE(timedOut);
  std::thread notifier([&] { heap.notify(5); });
  EXPECT_TRUE(heap.blockUntil(5, 60000, timedOut));
  notifier.join();
  EXPECT_FALSE(timedOut);
  std::thread stopper([&] { heap.stop(); });
  EXPECT_FALSE(heap.blockUntil(9, 60000, timedOut));
  stopper.join();
  EXPECT_FALSE(timedOut);
}

TEST(WakeupHeapTest, StopWakesEveryWaiterAndFailsLaterWaits) {
  WakeupHeap<uint64_t> heap;
  std::atomic<int> failed{0};
  std::vector<std::thread> waiters;
  for (uint64_t v = 1; v <= 4; ++v)
    waiters.emplace_back([&, v] {
      if (!heap.blockUntil(100 + v)) ++failed;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  heap.stop();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(failed.load(), 4);
  heap.notify(1000);
  EXPECT_FALSE(heap.blockUntil(1));
}

TEST(WakeupHeapTest, ManyWaitersWakeInAnyNotifyOrder) {
  WakeupHeap<uint64_t> heap;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (uint64_t v = 1; v <= 32; ++v)
    waiters.emplace_back([&, v] {
      if (heap.blockUntil(v)) ++woken;
    });
  std::thread notifier([&] {
    for (uint64_t v = 1; v <= 32; ++v) heap.notify(v);
  });
  notifier.join();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 32);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::corba
