/*
 * Checks that a removal from a full queue posts the semaphore of an observer registered on it.
 * Clearing the observer either takes back that post or withdraws the registration. Observers are
 * built under the queue's lock, and wait(0) returns false when it took a count, true when there
 * was none.
 */
#include "execution/SemaphoreObserver.h"

#include <gtest/gtest.h>

#include <thread>

#include "threads/AutoMutex.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq {
namespace {

using Queue = vqtl::QueueOpt<int>;

int removeOne(Queue& queue) {
  int out = 0;
  AutoMutex held(&queue);
  queue.internalRemoveOne(held, out);
  return out;
}

TEST(SemaphoreObserver, RemovalPostsTheSemaphoreOnce) {
  Queue queue(1, false, false, "q");
  ASSERT_TRUE(queue.addNB(1));
  AutoMutex held(&queue);
  SemaphoreObserver observer(queue);
  EXPECT_TRUE(observer.isRegistered());
  held.release();
  removeOne(queue);
  EXPECT_FALSE(observer.wait(0));  // a count was there
  EXPECT_TRUE(observer.wait(0));   // and only one
}

TEST(SemaphoreObserver, ClearAfterANotificationConsumesItsPost) {
  Queue queue(1, false, false, "q");
  ASSERT_TRUE(queue.addNB(1));
  queue.lock();
  SemaphoreObserver observer(queue);
  queue.unlock();
  removeOne(queue);
  observer.clear();
  EXPECT_FALSE(observer.isRegistered());
  EXPECT_TRUE(observer.wait(0));  // the semaphore is back at zero
}

TEST(SemaphoreObserver, ClearBeforeANotificationWithdrawsTheRegistration) {
  Queue queue(2, false, false, "q");
  ASSERT_TRUE(queue.addNB(1));
  ASSERT_TRUE(queue.addNB(2));
  queue.lock();
  SemaphoreObserver observer(queue);
  // The argument true goes with a caller that already holds the queue's lock; the plain clear()
  // above runs without it.
  observer.clear(true);
  queue.unlock();
  removeOne(queue);
  EXPECT_TRUE(observer.wait(0));  // not told
}

TEST(SemaphoreObserver, BlockedProducerWakesWhenAnotherThreadRemoves) {
  Queue queue(1, false, false, "q");
  ASSERT_TRUE(queue.addNB(1));
  std::thread producer([&] {
    AutoMutex held(&queue);
    while (queue.size() >= queue.maximum()) {
      // Registering under the lock that covered the size check leaves no gap for a removal to go
      // unnoticed.
      SemaphoreObserver observer(queue);
      held.release();
      observer.wait();
      held.reacquire();
      observer.clear(true);
    }
    int* slot = queue.reserveNBLocked(false, false, vqtl::DummyFull());
    ASSERT_NE(slot, nullptr);
    *slot = 2;
  });
  // This may run before the producer first locks: the size is then 0, below 1, and it never waits.
  EXPECT_EQ(removeOne(queue), 1);
  producer.join();
  EXPECT_EQ(removeOne(queue), 2);
}

}  // namespace
}  // namespace com::veloq
