#include "vqtl/QueueOpt.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../threads/tests/RandomPause.h"
#include "FragileElement.h"
#include "message/MessageBatcher.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Semaphore.h"

namespace vqtl {
namespace {

using com::veloq::AutoMutex;
using IntQueue = QueueOpt<int>;

bool add(IntQueue& q, int v, bool force = false) {
  AutoMutex held(&q);
  int* slot = q.reserveNBLocked(force, true, DummyFull());
  if (slot == nullptr) return false;
  *slot = v;
  return true;
}

void addRange(IntQueue& q, int from, int to) {
  for (int v = from; v < to; ++v) ASSERT_TRUE(add(q, v));
}

int take(IntQueue& q) {
  int v = -1;
  q.remove(v);
  return v;
}

TEST(QueueOpt, StartsWithPreallocatedOrHundredSlots) {
  struct Case {
    unsigned long maximum;
    bool preallocate;
    unsigned long capacity;
    unsigned long reportedMaximum;
  } cases[] = {{0, false, 100, UINT64_MAX - 1},
               {0, true, 100, UINT64_MAX - 1},
               {10000, false, 100, 10000},
               {500, true, 500, 500},
               {7, true, 7, 7}};
  for (const Case& c : cases) {
    IntQueue q(c.maximum, false, c.preallocate, "QueueOpt_test::q");
    EXPECT_EQ(q.capacity(), c.capacity) << c.maximum << " " << c.preallocate;
    EXPECT_EQ(q.maximum(), c.reportedMaximum);
    EXPECT_EQ(q.size(), 0u);
    // Held for a few instructions at a time: a busy lock is spun for first.
    EXPECT_TRUE(q.spinsFirst());
  }
}

TEST(QueueOpt, GrowthPoints) {
  struct Case {
    unsigned long maximum;
    int adds;
    unsigned long capacity;
  } cases[] = {
      {0, 100, 100},       {0, 101, 200},       {0, 201, 400},       {0, 1000, 1600},
      {10000, 6400, 6400}, {10000, 6401, 10000}, {10000, 10000, 10000}, {150, 150, 150},
  };
  for (const Case& c : cases) {
    IntQueue q(c.maximum, false, false, "QueueOpt_test::q");
    addRange(q, 0, c.adds);
    EXPECT_EQ(q.capacity(), c.capacity) << c.maximum << " after " << c.adds;
    EXPECT_EQ(q.size(), static_cast<unsigned long>(c.adds));
  }
}

TEST(QueueOpt, BoundedQueueRefusesBeyondMaximum) {
  IntQueue q(10000, false, false, "QueueOpt_test::q");
  addRange(q, 0, 10000);
  EXPECT_FALSE(add(q, 1));
  EXPECT_FALSE(add(q, 1, /*force=*/true));
  EXPECT_EQ(q.size(), 10000u);
  EXPECT_EQ(q.capacity(), 10000u);
  // Draining never shrinks a queue that may not exceed its maximum.
  for (int i = 0; i < 10000; ++i) take(q);
  EXPECT_EQ(q.capacity(), 10000u);
}

TEST(QueueOpt, ForcedReservationExceedsMaximumThenShrinksBackToIt) {
  IntQueue q(10000, true, false, "QueueOpt_test::q");
  addRange(q, 0, 10000);
  EXPECT_FALSE(add(q, 10000));
  ASSERT_TRUE(add(q, 10000, /*force=*/true));
  EXPECT_EQ(q.capacity(), 20000u);
  EXPECT_EQ(q.size(), 10001u);
  // Once beyond the maximum, only forced reservations succeed.
  EXPECT_FALSE(add(q, 10001));
  ASSERT_TRUE(add(q, 10001, true));

  int expected = 0;
  while (q.size() > 5001) ASSERT_EQ(take(q), expected++);
  EXPECT_EQ(q.capacity(), 20000u);
  ASSERT_EQ(take(q), expected++);  // 5000 left: a quarter of the ring
  EXPECT_EQ(q.capacity(), 10000u);
  while (q.size() > 0) ASSERT_EQ(take(q), expected++);
  EXPECT_EQ(expected, 10002);
  EXPECT_EQ(q.capacity(), 10000u);
}

TEST(QueueOpt, UnboundedShrinkPoints) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  addRange(q, 0, 300);
  ASSERT_EQ(q.capacity(), 400u);
  struct Point {
    unsigned long left;
    unsigned long capacity;
  } points[] = {{101, 400}, {100, 200}, {51, 200}, {50, 100}, {0, 100}};
  int expected = 0;
  for (const Point& p : points) {
    while (q.size() > p.left) ASSERT_EQ(take(q), expected++);
    EXPECT_EQ(q.capacity(), p.capacity) << "with " << p.left << " left";
  }
}

TEST(QueueOpt, OrderKeptAcrossGrowthOfWrappedRing) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  addRange(q, 0, 100);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(take(q), i);
  addRange(q, 100, 160);  // the tail wraps and the ring is full again
  ASSERT_EQ(q.capacity(), 100u);
  addRange(q, 160, 400);  // grows twice while wrapped
  ASSERT_EQ(q.capacity(), 400u);
  for (int i = 60; i < 400; ++i) ASSERT_EQ(take(q), i);
  EXPECT_EQ(q.size(), 0u);
}

TEST(QueueOpt, OrderKeptAcrossShrinkOfWrappedRing) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  addRange(q, 0, 200);
  for (int i = 0; i < 140; ++i) ASSERT_EQ(take(q), i);
  addRange(q, 200, 240);  // the tail wraps behind the head
  ASSERT_EQ(q.capacity(), 200u);
  for (int i = 140; i < 190; ++i) ASSERT_EQ(take(q), i);
  EXPECT_EQ(q.capacity(), 100u);  // shrunk at 50 left, while wrapped
  addRange(q, 240, 280);
  for (int i = 190; i < 280; ++i) ASSERT_EQ(take(q), i);
  EXPECT_EQ(q.size(), 0u);
}

TEST(QueueOpt, SizeCheckFailsUnforcedReservationOnNonEmptyQueue) {
  using BatchQueue = QueueOpt<int*, com::veloq::message::MessageBatcher::SizeCheck>;
  struct Case {
    int queued;
    bool full;
    bool force;
    bool given;
  } cases[] = {{0, true, false, true},
               {1, true, false, false},
               {1, true, true, true},
               {1, false, false, true},
               {5, true, false, false}};
  for (const Case& c : cases) {
    BatchQueue q(10000, true, false, "MessageBatcher::messageQueue");
    AutoMutex held(&q);
    com::veloq::message::MessageBatcher::SizeCheck check;
    for (int i = 0; i < c.queued; ++i) *q.reserveNBLocked(false, true, check) = nullptr;
    check.full = c.full;
    EXPECT_EQ(q.reserveNBLocked(c.force, true, check) != nullptr, c.given)
        << c.queued << " " << c.full << " " << c.force;
    EXPECT_EQ(q.size(), static_cast<unsigned long>(c.queued + (c.given ? 1 : 0)));
  }
}

TEST(QueueOpt, RemoveBatchTakesOldestInOrder) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  addRange(q, 0, 10);
  int out[8] = {};
  unsigned long n = 0;
  {
    AutoMutex held(&q);
    EXPECT_FALSE(q.removeBatchLocked(held, out, n));
  }
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(q.size(), 10u);

  n = 8;
  EXPECT_FALSE(q.removeBatch(out, n));
  ASSERT_EQ(n, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i);
  n = 8;
  EXPECT_FALSE(q.removeBatch(out, n));
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 9);
}

TEST(QueueOpt, RemoveBatchOnEmptyQueueWaitsForProducer) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  std::thread producer([&] {
    for (;;) {
      AutoMutex held(&q);  // the waiter count is guarded by the lock
      if (q.waitingConsumers() > 0) {
        unsigned long n = 3;
        const int in[3] = {7, 8, 9};
        EXPECT_TRUE(q.addBatchLocked(in, n));
        return;
      }
      held.release();
      std::this_thread::yield();
    }
  });
  int out[5] = {};
  unsigned long n = 5;
  EXPECT_TRUE(q.removeBatch(out, n));
  producer.join();
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[2], 9);
}

TEST(QueueOpt, WaitForNotEmpty) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  {
    AutoMutex held(&q);
    EXPECT_FALSE(q.waitForNotEmptyLocked(0, 20));  // times out on the empty queue
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.waitingConsumers(), 0u);
    EXPECT_FALSE(q.waitForNotEmptyLocked(1, 20));  // spins first, then times out
    EXPECT_EQ(q.spinningConsumers(), 0u);
  }
  add(q, 1);
  AutoMutex held(&q);
  EXPECT_TRUE(q.waitForNotEmptyLocked(0, 0));
}

// A time-out too long to add to the clock still waits for the producer
// instead of ending at once.
TEST(QueueOpt, WaitWithTheLongestTimeOutIsWokenByTheProducer) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  std::atomic<bool> returned{false};
  unsigned long sizeAfterWait = 0;
  std::thread consumer([&] {
    AutoMutex held(&q);
    q.waitForNotEmptyLocked(0, ULONG_MAX);
    sizeAfterWait = q.size();
    returned = true;
  });
  for (;;) {
    AutoMutex held(&q);  // the waiter count is guarded by the lock
    if (q.waitingConsumers() > 0 || returned) break;
    held.release();
    std::this_thread::yield();
  }
  add(q, 1);
  consumer.join();
  EXPECT_EQ(sizeAfterWait, 1u);
}

// A producer that reserved without wake hands the wake-up over as it
// releases the mutex. The first signal of a queue is a timed one, which takes
// the mutex again: in either case the mutex ends up free.
TEST(QueueOpt, UnlockAndWakeReleasesTheMutexAndRousesASleeper) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  auto addUnwoken = [&q](int v) {
    q.lock();
    *q.reserveNBLocked(false, false, DummyFull()) = v;
    q.unlockAndWake();
  };
  addUnwoken(1);  // nobody sleeps: only the release
  ASSERT_TRUE(q.tryLock());
  q.unlock();
  EXPECT_EQ(take(q), 1);

  std::atomic<int> got{-1};
  std::thread consumer([&] { got = take(q); });
  for (;;) {
    AutoMutex held(&q);  // the waiter count is guarded by the lock
    if (q.waitingConsumers() > 0) break;
    held.release();
    std::this_thread::yield();
  }
  addUnwoken(2);
  consumer.join();  // hangs here if the sleeper was never signalled
  EXPECT_EQ(got.load(), 2);
  ASSERT_TRUE(q.tryLock());
  q.unlock();
}

TEST(QueueOpt, AddBatchGrowsAndStopsAtMaximum) {
  std::vector<int> in(300);
  for (int i = 0; i < 300; ++i) in[i] = i;
  {
    IntQueue q(0, false, false, "QueueOpt_test::q");
    AutoMutex held(&q);
    unsigned long n = 250;
    EXPECT_TRUE(q.addBatchLocked(in.data(), n));
    EXPECT_EQ(n, 250u);
    EXPECT_EQ(q.capacity(), 400u);
    n = 0;
    EXPECT_TRUE(q.addBatchLocked(in.data(), n));
    EXPECT_EQ(q.size(), 250u);
  }
  IntQueue q(150, false, false, "QueueOpt_test::q");
  addRange(q, 1000, 1020);
  {
    AutoMutex held(&q);
    unsigned long n = 200;
    EXPECT_FALSE(q.addBatchLocked(in.data(), n));
    EXPECT_EQ(n, 130u);
    EXPECT_EQ(q.capacity(), 150u);
    n = 1;
    EXPECT_FALSE(q.addBatchLocked(in.data(), n));
    EXPECT_EQ(n, 0u);
  }
  for (int i = 1000; i < 1020; ++i) ASSERT_EQ(take(q), i);
  for (int i = 0; i < 130; ++i) ASSERT_EQ(take(q), i);
}

using Fragile = vqtltest::Fragile<int>;

// An addition whose element assignment throws adds nothing: the queue keeps
// its elements, in order, and the next addition and removals work as usual.
// Each case starts from a ring that has wrapped.
TEST(QueueOpt, ThrowingAssignmentLeavesTheQueueAsItWas) {
  using Queue = QueueOpt<Fragile>;
  struct Case {
    const char* name;
    int queued;         // elements queued before the failing addition
    int assignmentsOk;  // assignments that succeed before the throw
    void (*addition)(Queue&);
  } cases[] = {
      {"addNB", 50, 0, [](Queue& q) { q.addNB(Fragile(500)); }},
      {"addBatchLocked", 50, 2,
       [](Queue& q) {
         Fragile in[] = {Fragile(500), Fragile(501), Fragile(502), Fragile(503)};
         unsigned long n = 4;
         AutoMutex held(&q);
         q.addBatchLocked(in, n);
       }},
      {"growth of a full ring", 100, 30,
       [](Queue& q) {
         AutoMutex held(&q);
         Fragile* slot = q.reserveNBLocked(false, true, DummyFull());
         if (slot != nullptr) *slot = Fragile(500);
       }},
  };
  for (const Case& c : cases) {
    Queue q(0, false, false, "QueueOpt_test::q");
    auto append = [&q](int v) {
      AutoMutex held(&q);
      *q.reserveNBLocked(false, true, DummyFull()) = Fragile(v);
    };
    auto take = [&q] {
      Fragile out;
      q.remove(out);
      return out.value;
    };
    for (int v = 0; v < 60; ++v) append(v);
    for (int v = 0; v < 60; ++v) ASSERT_EQ(take(), v);
    for (int v = 0; v < c.queued; ++v) append(v);

    Fragile::assignmentsLeft = c.assignmentsOk;
    EXPECT_THROW(c.addition(q), std::runtime_error) << c.name;
    Fragile::assignmentsLeft = -1;
    EXPECT_EQ(q.size(), static_cast<unsigned long>(c.queued)) << c.name;
    EXPECT_EQ(q.capacity(), 100u) << c.name;
    EXPECT_TRUE(q.tryLock()) << c.name;
    q.unlock();

    if (c.queued < 100) append(1000);
    for (int v = 0; v < c.queued; ++v) ASSERT_EQ(take(), v) << c.name;
    if (c.queued < 100) {
      EXPECT_EQ(take(), 1000) << c.name;
    }
    EXPECT_EQ(q.size(), 0u) << c.name;
  }
}

class Counted : public com::veloq::RefCountedObject {
 public:
  explicit Counted(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++destroyed_; }

 private:
  std::atomic<int>& destroyed_;
};

TEST(QueueOpt, HoldsOneReferencePerQueuedElement) {
  using Ptr = com::veloq::IntrusivePtr<Counted>;
  using Job = std::pair<unsigned long, Ptr>;
  std::atomic<int> destroyed{0};
  Job out;
  {
    QueueOpt<Job> q(0, false, false, "ThreadPool::jobs");
    for (unsigned long id = 1; id <= 3; ++id) {
      ASSERT_TRUE(q.addNB(Job(id, Ptr(new Counted(destroyed)))));
    }
    EXPECT_EQ(destroyed, 0);
    q.remove(out);
    EXPECT_EQ(out.first, 1u);
    out = Job();  // the slot it came from no longer holds a reference
    EXPECT_EQ(destroyed, 1);
    q.remove(out);
    EXPECT_EQ(out.first, 2u);
  }
  EXPECT_EQ(destroyed, 2);  // the queue dropped the one left in it
  out = Job();
  EXPECT_EQ(destroyed, 3);
}

class TryLockObserver : public com::veloq::Observable::Observer {
 public:
  explicit TryLockObserver(IntQueue& q) : q_(q) {}
  void notify() override {
    ++calls;
    lockWasFree = q_.tryLock();
    if (lockWasFree) q_.unlock();
  }
  int calls = 0;
  bool lockWasFree = false;

 private:
  IntQueue& q_;
};

TEST(QueueOpt, ObserversAreToldOnceAfterRemovalWithoutTheLock) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  addRange(q, 0, 3);
  TryLockObserver observer(q);
  {
    AutoMutex held(&q);
    EXPECT_TRUE(q.addListener(&observer));
    EXPECT_FALSE(q.addListener(&observer));
  }
  take(q);
  EXPECT_EQ(observer.calls, 1);
  EXPECT_TRUE(observer.lockWasFree);
  take(q);
  EXPECT_EQ(observer.calls, 1);
  AutoMutex held(&q);
  EXPECT_FALSE(q.removeListener(&observer));
}

// True when another thread finds the queue's mutex free.
bool freeForOtherThreads(IntQueue& q) {
  bool taken = false;
  std::thread other([&] {
    taken = q.tryLock();
    if (taken) q.unlock();
  });
  other.join();
  return taken;
}

TEST(QueueOpt, NotifyWithoutObserversKeepsTheLock) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  AutoMutex held(&q);
  q.notifyListeners();
  EXPECT_FALSE(freeForOtherThreads(q));
}

class CountingObserver : public com::veloq::Observable::Observer {
 public:
  void notify() override {
    ++calls;
    if (throws) throw std::runtime_error("observer failed");
  }
  int calls = 0;
  bool throws = false;
};

TEST(QueueOpt, ThrowingObserverLeavesTheLockHeldAndTheOthersRegistered) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  // Observers are told in address order: the first one throws.
  CountingObserver observers[2];
  observers[0].throws = true;
  AutoMutex held(&q);
  q.addListener(&observers[0]);
  q.addListener(&observers[1]);
  EXPECT_THROW(q.notifyListeners(), std::runtime_error);
  EXPECT_FALSE(freeForOtherThreads(q));
  EXPECT_EQ(observers[1].calls, 0);
  q.notifyListeners();
  EXPECT_EQ(observers[0].calls, 1);
  EXPECT_EQ(observers[1].calls, 1);
}

class PostingObserver : public com::veloq::Observable::Observer {
 public:
  void notify() override { room.post(); }
  com::veloq::Semaphore room{0};
};

TEST(QueueOpt, BlockedProducerIsWokenByRemoval) {
  constexpr int kItems = 100;
  IntQueue q(4, false, true, "QueueOpt_test::q");
  std::atomic<int> blocked{0};
  std::thread producer([&] {
    PostingObserver observer;
    for (int v = 0; v < kItems; ++v) {
      AutoMutex held(&q);
      int* slot;
      while ((slot = q.reserveNBLocked(false, true, DummyFull())) == nullptr) {
        q.addListener(&observer);
        held.release();
        ++blocked;
        observer.room.wait();
        held.reacquire();
        q.removeListener(&observer);
      }
      *slot = v;
    }
  });
  while (blocked == 0) std::this_thread::yield();
  EXPECT_EQ(q.size(), 4u);
  for (int v = 0; v < kItems; ++v) ASSERT_EQ(take(q), v);
  producer.join();
  EXPECT_GE(blocked, 1);
}

// Producers stamp each value with their number; consumers check that each
// producer's values reach them in order and that every value arrives once.
TEST(QueueOpt, ManyProducersAndConsumers) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 4;
  constexpr uint32_t kPerProducer = 20000;
  constexpr uint64_t kStop = UINT64_MAX;
  using Queue = QueueOpt<uint64_t>;
  Queue q(0, false, false, "QueueOpt_test::q");
  std::vector<std::vector<uint8_t>> seen(kProducers, std::vector<uint8_t>(kPerProducer, 0));
  std::atomic<bool> duplicate{false};
  std::atomic<bool> outOfOrder{false};
  com::veloq::Mutex seenMutex("QueueOpt_test::seen");

  auto consume = [&](int style) {
    std::vector<int64_t> last(kProducers, -1);
    uint64_t batch[16];
    for (;;) {
      unsigned long n = 1;
      if (style == 0) {
        q.remove(batch[0]);
      } else if (style == 1) {
        n = 16;
        q.removeBatch(batch, n);
      } else {
        AutoMutex held(&q);
        q.waitForNotEmptyLocked(2, 0);  // spins, then sleeps until not empty
        q.internalRemoveOne(held, batch[0]);
      }
      int stops = 0;
      for (unsigned long i = 0; i < n; ++i) {
        if (batch[i] == kStop) {
          ++stops;
          continue;
        }
        int producer = static_cast<int>(batch[i] >> 32);
        uint32_t seq = static_cast<uint32_t>(batch[i]);
        if (static_cast<int64_t>(seq) <= last[producer]) outOfOrder = true;
        last[producer] = seq;
        AutoMutex held(&seenMutex);
        if (seen[producer][seq]++ != 0) duplicate = true;
      }
      if (stops > 0) {
        // A batch may have taken stop markers meant for other consumers.
        for (int i = 1; i < stops; ++i) q.addNB(kStop);
        return;
      }
    }
  };

  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) consumers.emplace_back(consume, c % 3);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      uint64_t base = static_cast<uint64_t>(p) << 32;
      for (uint32_t seq = 0; seq < kPerProducer;) {
        if (seq % 3 == 0) {
          uint64_t values[8];
          unsigned long n = 0;
          for (; n < 8 && seq + n < kPerProducer; ++n) values[n] = base | (seq + n);
          AutoMutex held(&q);
          ASSERT_TRUE(q.addBatchLocked(values, n));
          seq += n;
        } else {
          ASSERT_TRUE(q.addNB(base | seq));
          ++seq;
        }
      }
    });
  }
  for (std::thread& t : producers) t.join();
  for (int c = 0; c < kConsumers; ++c) q.addNB(kStop);
  for (std::thread& t : consumers) t.join();

  EXPECT_FALSE(duplicate);
  EXPECT_FALSE(outOfOrder);
  for (int p = 0; p < kProducers; ++p) {
    for (uint32_t seq = 0; seq < kPerProducer; ++seq) ASSERT_EQ(seen[p][seq], 1) << p << ":" << seq;
  }
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.spinningConsumers(), 0u);
}

// Producers that find a bounded queue full wait for a removal through an
// observer, but only for a short random time; then they withdraw the observer,
// which lives on their stack. A withdrawal that finds the observer gone must
// mean it has been told: the observer may be destroyed at once.
class GiveUpObserver : public com::veloq::Observable::Observer {
 public:
  void notify() override {
    ++calls;
    room.post();
  }
  std::atomic<int> calls{0};
  com::veloq::Semaphore room{0};
};

TEST(QueueOpt, ProducersGivingUpOnAFullQueueOutliveNoNotification) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 2;
  constexpr int kPerProducer = 1500;
  IntQueue q(2, false, true, "QueueOpt_test::q");
  std::atomic<bool> toldLate{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      com::veloq::testing::RandomPause pause(p + 1);
      for (int v = 0; v < kPerProducer;) {
        AutoMutex held(&q);
        if (int* slot = q.reserveNBLocked(false, true, DummyFull())) {
          *slot = p * kPerProducer + v++;
          continue;
        }
        GiveUpObserver observer;
        q.addListener(&observer);
        held.release();
        observer.room.wait(pause.below(2));
        held.reacquire();
        if (!q.removeListener(&observer) && observer.calls != 1) toldLate = true;
      }
    });
  }
  std::vector<std::vector<int>> received(kConsumers);
  std::atomic<int> left{kProducers * kPerProducer};
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      com::veloq::testing::RandomPause pause(100 + c);
      while (left > 0) {
        AutoMutex held(&q);
        q.waitForNotEmptyLocked(0, 1);
        if (q.size() == 0) continue;
        int v = -1;
        q.internalRemoveOne(held, v);
        held.release();
        received[c].push_back(v);
        --left;
        pause(50);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(toldLate);
  std::vector<int> counts(kProducers * kPerProducer, 0);
  for (const std::vector<int>& seen : received) {
    std::vector<int> last(kProducers, -1);
    for (int v : seen) {
      ++counts[v];
      EXPECT_GT(v % kPerProducer, last[v / kPerProducer]);
      last[v / kPerProducer] = v % kPerProducer;
    }
  }
  EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), static_cast<long>(counts.size()));
}

// Consumers with short time-outs (some spinning first) and consumers that
// sleep without one race producers that add singly, in batches and with the
// wake-up handed over as the mutex is released. A timed wait ends near its
// deadline, every value arrives once and in its producer's order, and no
// sleeper is left behind while values are queued: the queue drains without
// any stop marker.
TEST(QueueOpt, TimedWaitsRaceAdditions) {
  constexpr int kProducers = 3;
  constexpr int kTimedConsumers = 3;
  constexpr int kSleepingConsumers = 2;
  constexpr uint32_t kPerProducer = 4000;
  constexpr uint64_t kStop = UINT64_MAX;
  constexpr uint64_t kTotal = uint64_t{kProducers} * kPerProducer;
  using Queue = QueueOpt<uint64_t>;
  Queue q(0, false, false, "QueueOpt_test::q");
  com::veloq::Mutex seenMutex("QueueOpt_test::seen");
  std::vector<uint8_t> seen(kTotal, 0);
  std::atomic<uint64_t> taken{0};
  std::atomic<bool> outOfOrder{false};
  std::atomic<bool> overslept{false};

  auto record = [&](std::vector<int64_t>& last, uint64_t v) {
    uint64_t producer = v / kPerProducer, seq = v % kPerProducer;
    if (static_cast<int64_t>(seq) <= last[producer]) outOfOrder = true;
    last[producer] = static_cast<int64_t>(seq);
    AutoMutex held(&seenMutex);
    ++seen[v];
    ++taken;
  };

  std::vector<std::thread> consumers;
  for (int c = 0; c < kTimedConsumers; ++c) {
    consumers.emplace_back([&, c] {
      com::veloq::testing::RandomPause pause(10 + c);
      std::vector<int64_t> last(kProducers, -1);
      while (taken < kTotal) {
        unsigned long timeoutMs = 1 + pause.below(3);
        AutoMutex held(&q);
        auto start = std::chrono::steady_clock::now();
        q.waitForNotEmptyLocked(c, timeoutMs);
        // Generous: the bound is there to catch a wait that misses its
        // deadline altogether, not scheduling delays.
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs + 500)) overslept = true;
        if (q.size() == 0) continue;
        // Once everything is taken only stop markers for the sleepers
        // remain: leaving them, this consumer hands on the wake-up that may
        // have been meant for a sleeper, as a pool's retiring worker does.
        if (taken == kTotal) {
          q.postIfNeededLocked();
          continue;
        }
        uint64_t v = 0;
        q.internalRemoveOne(held, v);
        held.release();
        record(last, v);
        pause(20);
      }
    });
  }
  for (int c = 0; c < kSleepingConsumers; ++c) {
    consumers.emplace_back([&, c] {
      com::veloq::testing::RandomPause pause(20 + c);
      std::vector<int64_t> last(kProducers, -1);
      for (;;) {
        uint64_t v = 0;
        q.remove(v);
        if (v == kStop) return;
        record(last, v);
        pause(20);
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      com::veloq::testing::RandomPause pause(30 + p);
      uint64_t base = uint64_t{static_cast<uint32_t>(p)} * kPerProducer;
      for (uint32_t seq = 0; seq < kPerProducer;) {
        switch (pause.below(3)) {
          case 0:
            ASSERT_TRUE(q.addNB(base + seq));
            ++seq;
            break;
          case 1: {
            uint64_t values[5];
            unsigned long n = 0;
            for (; n < 5 && seq + n < kPerProducer; ++n) values[n] = base + seq + n;
            AutoMutex held(&q);
            ASSERT_TRUE(q.addBatchLocked(values, n));
            seq += n;
            break;
          }
          default: {
            q.lock();
            uint64_t* slot = q.reserveNBLocked(false, false, DummyFull());
            *slot = base + seq++;
            q.unlockAndWake();
          }
        }
        pause(30);
      }
    });
  }
  for (std::thread& t : producers) t.join();
  // Without a lost wake-up the sleepers and timed consumers take the rest.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (taken < kTotal && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(taken, kTotal) << "values left queued: " << q.size();
  for (int c = 0; c < kSleepingConsumers; ++c) q.addNB(kStop);
  for (std::thread& t : consumers) t.join();

  EXPECT_FALSE(outOfOrder);
  EXPECT_FALSE(overslept);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(kTotal));
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.spinningConsumers(), 0u);
  EXPECT_EQ(q.waitingConsumers(), 0u);
}

// Adds v without waking anybody and counts the wake-up as pending, as a
// thread pool does for work queued with a deferred post.
void addDeferred(IntQueue& q, int v) {
  AutoMutex held(&q);
  *q.reserveNBLocked(false, false, DummyFull()) = v;
  q.addPendingPost();
}

// Waits until n consumers sleep on q's condition.
void waitForSleepers(IntQueue& q, unsigned long n) {
  for (;;) {
    AutoMutex held(&q);  // the waiter count is guarded by the lock
    if (q.waitingConsumers() >= n) return;
    held.release();
    std::this_thread::yield();
  }
}

// Deferred wake-ups are made later in bulk: postPendingPosts takes at most
// the count it is given, and what it wakes takes every element, since woken
// consumers hand wake-ups on while elements remain.
TEST(QueueOpt, PendingPostsWakeSleepersForDeferredElements) {
  struct Case {
    int consumers, elements;
    unsigned long pending, posted, pendingAfter;
  } cases[] = {
      {1, 1, 1, 1, 0},  // one wake-up for one sleeper
      {8, 8, 8, 8, 0},  // two signals, passed on to all eight
      {3, 3, 5, 3, 2},  // more pending than handed over: the rest stay
      {4, 4, 4, 100, 0},  // a larger count takes only what is pending
  };
  for (const Case& c : cases) {
    IntQueue q(0, false, false, "QueueOpt_test::q");
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < c.consumers; ++i)
      consumers.emplace_back([&] {
        take(q);
        taken.fetch_add(1);
      });
    waitForSleepers(q, static_cast<unsigned long>(c.consumers));
    for (int v = 0; v < c.elements; ++v) addDeferred(q, v);
    for (unsigned long extra = static_cast<unsigned long>(c.elements); extra < c.pending; ++extra) {
      AutoMutex held(&q);
      q.addPendingPost();
    }
    EXPECT_EQ(q.pendingPosts(), c.pending);
    q.postPendingPosts(c.posted);
    EXPECT_EQ(q.pendingPosts(), c.pendingAfter) << c.consumers;
    for (std::thread& t : consumers) t.join();
    EXPECT_EQ(taken.load(), c.elements);
    EXPECT_EQ(q.size(), 0u);
  }
}

TEST(QueueOpt, PostIfNeededWakesASleeperForUnannouncedElements) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  std::atomic<int> got{-1};
  std::thread consumer([&] { got = take(q); });
  waitForSleepers(q, 1);
  q.postIfNeeded();  // nothing queued: nobody to wake, no effect
  {
    AutoMutex held(&q);
    *q.reserveNBLocked(false, false, DummyFull()) = 7;
  }
  q.postIfNeeded();
  consumer.join();
  EXPECT_EQ(got.load(), 7);
}

// The voluntary context switches of thread tid of this process so far: a
// thread that goes to sleep (on a condition or on a busy mutex) adds one.
long voluntarySwitches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

// Waits until thread tid of this process sleeps (state S in its stat line).
void waitUntilAsleep(pid_t tid) {
  for (;;) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S') return;
    std::this_thread::yield();
  }
}

// A queue whose release, on the armed thread, first gives a sleeper that a
// signal made under the mutex would have woken time to come back and block
// on the mutex still held, and notes whether it did.
class ReleaseWatchingQueue : public IntQueue {
 public:
  ReleaseWatchingQueue() : IntQueue(0, false, false, "QueueOpt_test::q") {}
  void unlock() override {
    if (armed_.load() && std::this_thread::get_id() == armedThread_) {
      armed_ = false;
      // Long enough for a woken sleeper to run and block (it would take
      // microseconds), short of a test's worth: nothing is due here.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (voluntarySwitches(watched_) == switchesBefore_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      sleptOnTheHeldMutex_ = voluntarySwitches(watched_) != switchesBefore_;
    }
    IntQueue::unlock();
  }
  void arm(pid_t watched) {
    watched_ = watched;
    switchesBefore_ = voluntarySwitches(watched);
    armedThread_ = std::this_thread::get_id();
    armed_ = true;
  }
  bool sleptOnTheHeldMutex() const { return sleptOnTheHeldMutex_; }

 private:
  std::atomic<bool> armed_{false};
  std::thread::id armedThread_;
  pid_t watched_ = 0;
  long switchesBefore_ = 0;
  bool sleptOnTheHeldMutex_ = false;
};

// A wake-up asked for by postIfNeeded is given once the mutex is free: a
// sleeper woken while the caller still held it would block on it at once,
// sleep a second time and need the release to wake it again.
TEST(QueueOpt, PostIfNeededSignalsOnlyOnceTheMutexIsFree) {
  ReleaseWatchingQueue q;
  std::atomic<pid_t> consumerTid{0};
  std::atomic<int> got{-1};
  std::thread consumer([&] {
    consumerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    got = take(q);
  });
  waitForSleepers(q, 1);
  {
    AutoMutex held(&q);
    *q.reserveNBLocked(false, false, DummyFull()) = 7;
  }
  // Counted as waiting, it may still be on its way into the wait.
  waitUntilAsleep(consumerTid.load());
  q.arm(consumerTid.load());
  q.postIfNeeded();
  consumer.join();
  EXPECT_EQ(got.load(), 7);
  EXPECT_FALSE(q.sleptOnTheHeldMutex());
}

// Producers ask for wake-ups again and again before the consumers they woke
// are back (on a loaded host a woken consumer may wait a time slice for a
// core): each sleeper is woken once, and only as many as there are elements
// to take, instead of every sleeper in turn to fight for the mutex and go
// back to sleep. Once the woken are back, none counts as on its way.
TEST(QueueOpt, RepeatedWakeUpsBeforeTheWokenAreBackWakeEachSleeperOnce) {
  struct Case {
    int consumers, elements, calls;
    unsigned long waking;
  } cases[] = {
      {4, 1, 4, 1},  // one element: one wake-up, however often asked
      {4, 3, 8, 3},  // one for each element
      {2, 5, 5, 2},  // no more than there are sleepers
  };
  for (const Case& c : cases) {
    IntQueue q(0, false, false, "QueueOpt_test::q");
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < c.consumers; ++i) {
      consumers.emplace_back([&] {
        while (take(q) >= 0) taken.fetch_add(1);
      });
    }
    waitForSleepers(q, static_cast<unsigned long>(c.consumers));
    {
      AutoMutex held(&q);  // the woken cannot come back while it is held
      for (int v = 0; v < c.elements; ++v) *q.reserveNBLocked(false, false, DummyFull()) = v;
      for (int call = 0; call < c.calls; ++call) q.postIfNeededLocked();
      EXPECT_EQ(q.wakingConsumers(), c.waking) << c.consumers << " sleepers, " << c.elements << " elements";
    }
    const auto settled = [&] {
      AutoMutex held(&q);
      return taken.load() == c.elements && q.wakingConsumers() == 0 &&
             q.waitingConsumers() == static_cast<unsigned long>(c.consumers);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!settled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(taken.load(), c.elements);
    EXPECT_TRUE(settled()) << q.wakingConsumers() << " wake-ups still counted on their way";
    for (int i = 0; i < c.consumers; ++i) ASSERT_TRUE(add(q, -1));
    for (std::thread& t : consumers) t.join();
  }
}

// Elements seen by forEachLocked come oldest first, also across the ring's end.
TEST(QueueOpt, ForEachVisitsOldestFirstAcrossTheRingEnd) {
  IntQueue q(0, false, false, "QueueOpt_test::q");
  addRange(q, 0, 90);
  for (int v = 0; v < 80; ++v) EXPECT_EQ(take(q), v);
  addRange(q, 90, 120);  // wraps past slot 99
  std::vector<int> seen;
  {
    AutoMutex held(&q);
    q.forEachLocked([&](int v) { seen.push_back(v); });
  }
  std::vector<int> expected;
  for (int v = 80; v < 120; ++v) expected.push_back(v);
  EXPECT_EQ(seen, expected);
}

TEST(QueueOpt, SpinCountAdjustment) {
  // spinCount, sample, spinLimit, passCost, signalCost, multiplier -> result
  struct Case {
    uint64_t spinCount, sample, spinLimit;
    double passCost, signalCost, multiplier;
    uint64_t result;
  } cases[] = {
      {8, 0, 2, 1e-6, 1e-6, 3.0, 16},  // signalling dearer than a pass: spin longer
      {0, 0, 2, 0, 1e-6, 3.0, 1},      // a spin count of 0 starts again at 1
      {8, 3, 2, 1e-6, 1e-6, 3.0, 4},   // the queue was busy: spin less
      {8, 0, 2, 1e-5, 1e-6, 3.0, 4},   // a pass dearer than three weighted signals
      {8, 2, 2, 4e-6, 1e-6, 3.0, 8},   // in between: unchanged
      {1, 0, 2, 1e-6, 0, 3.0, 0},      // signal cost not yet measured
      // However dear signalling is, a pass does not grow past the spin bound.
      {8, 0, 2, 3e-5, 1e-3, 3.0, 8},   // doubled it would pass the bound: unchanged
      {8, 0, 2, 2e-5, 1e-3, 3.0, 16},  // doubled it stays within the bound
      {8, 0, 2, 6e-5, 1e-3, 3.0, 4},   // already past the bound: spin less
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queueopt_internal::adjustedSpinCount(c.spinCount, c.sample, c.spinLimit, c.passCost, c.signalCost,
                                                   c.multiplier),
              c.result)
        << c.spinCount << " " << c.sample << " " << c.passCost;
  }
}

// A spin policy that would spin for ever: more passes than any wait needs.
// A spin that finds nothing costs at most the wake-up it hoped to save,
// once a signal's cost and its weight are known; never more than the bound.
TEST(QueueOpt, SpinBudget) {
  struct Case {
    double signalCost, multiplier, budget;
  } cases[] = {
      {0, 3.0, queueopt_internal::kMaxSpinSeconds},      // no signal timed yet
      {4e-6, -1, queueopt_internal::kMaxSpinSeconds},    // no weight yet
      {4e-6, 3.0, 12e-6},                                // a weighed signal
      {4e-6, 0, 0},                                      // weighed at nothing: no spin
      {40e-6, 3.0, queueopt_internal::kMaxSpinSeconds},  // capped
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(queueopt_internal::spinBudget(c.signalCost, c.multiplier), c.budget)
        << c.signalCost << " x " << c.multiplier;
  }
}

struct EndlessSpin {
  static unsigned long passes() { return 100000000UL; }
  static double multiplier(uint64_t) { return 3.0; }
  template <typename Queue>
  static uint64_t sizeSample(const Queue&, uint64_t sizeAtStart) {
    return sizeAtStart;
  }
  static uint64_t sampleLimit(uint64_t spinLimit) { return spinLimit; }
};

// An idle consumer spins only briefly before it sleeps on the condition,
// whatever passes its policy allows. The producer notes when the consumer
// starts to wait and when it sleeps (and gives up after two seconds, so a
// spin without bound fails instead of running for minutes).
TEST(QueueOpt, IdleConsumerSpinsBrieflyThenSleeps) {
  using Clock = std::chrono::steady_clock;
  QueueOpt<int, DummyFull, EndlessSpin> q(0, false, false, "QueueOpt_test::endless");
  std::atomic<bool> waiting{false};
  Clock::time_point started;
  std::thread consumer([&] {
    AutoMutex held(&q);
    started = Clock::now();
    waiting.store(true, std::memory_order_release);
    q.waitForNotEmptyLocked(1, 0);
  });
  while (!waiting.load(std::memory_order_acquire)) std::this_thread::yield();
  const auto cutOff = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    AutoMutex held(&q);
    if (q.waitingConsumers() != 0 || Clock::now() > cutOff) break;
  }
  const double spun = std::chrono::duration<double>(Clock::now() - started).count();
  {
    AutoMutex held(&q);
    // Unbounded: the reservation cannot fail.
    *q.reserveNBLocked(false, true, DummyFull()) = 1;
  }
  consumer.join();
  // The bound is 50 us; the margin is for a loaded machine descheduling the spinner.
  EXPECT_LT(spun, 0.1);
}

}  // namespace
}  // namespace vqtl
