/*
 * Checks who can take a Mutex in its plain, recursive and spinning kinds, and how AutoMutex takes,
 * releases and retakes it. Whether a lock is held is mostly asked from a short-lived second
 * thread, because the owner of a recursive mutex can always lock it again. Those helpers leave the
 * mutex as they found it.
 */
#include "threads/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

#include "threads/AutoMutex.h"
#include "threads/Condition.h"

namespace com::veloq {
namespace {

// tryLock from another thread, so that recursive mutexes are seen as others see them.
bool lockableElsewhere(Mutex& mutex) {
  bool taken = false;
  std::thread([&] {
    taken = mutex.tryLock();
    // Unlocked by the thread that locked it, as a mutex requires. The join then makes taken
    // readable without a lock.
    if (taken) mutex.unlock();
  }).join();
  return taken;
}

bool plainLockableElsewhere(VQ_Mutex& mutex) {
  bool taken = false;
  std::thread([&] {
    // pthread_mutex_trylock returns 0 when it took the mutex and an error number otherwise.
    taken = pthread_mutex_trylock(&mutex) == 0;
    if (taken) pthread_mutex_unlock(&mutex);
  }).join();
  return taken;
}

TEST(Mutex, TryLockFailsWhileHeldElsewhere) {
  Mutex mutex("test");
  EXPECT_TRUE(lockableElsewhere(mutex));
  mutex.lock();
  EXPECT_FALSE(lockableElsewhere(mutex));
  mutex.unlock();
  EXPECT_TRUE(mutex.tryLock());
  mutex.unlock();
}

TEST(Mutex, DefaultMutexIsNotRecursive) {
  Mutex mutex("test", false);
  ASSERT_TRUE(mutex.tryLock());
  EXPECT_FALSE(mutex.tryLock());
  mutex.unlock();
}

TEST(Mutex, RecursiveMutexIsHeldUntilTheLastUnlock) {
  Mutex mutex("test", true);
  mutex.lock();
  EXPECT_TRUE(mutex.tryLock());
  mutex.unlock();
  // Two locks and one unlock leave one level held, so other threads are still kept out.
  EXPECT_FALSE(lockableElsewhere(mutex));
  mutex.unlock();
  EXPECT_TRUE(lockableElsewhere(mutex));
}

TEST(Mutex, InitChangesTheKind) {
  Mutex mutex("test");
  // Both init calls come while the mutex is unlocked; the two unlocks below undo both levels
  // before the kind changes back.
  mutex.init("test", true);
  mutex.lock();
  EXPECT_TRUE(mutex.tryLock());
  mutex.unlock();
  mutex.unlock();

  mutex.init("test", false);
  mutex.lock();
  EXPECT_FALSE(mutex.tryLock());
  mutex.unlock();
}

// Both ways of waiting give the same lock: held by one thread at a time, not
// recursive, and a condition's wait on it returns with it held.
TEST(Mutex, EitherWaitingKindExcludesAndIsNotRecursive) {
  for (Mutex::Waiting waiting : {Mutex::kSleep, Mutex::kSpinFirst}) {
    SCOPED_TRACE(waiting == Mutex::kSpinFirst ? "spin first" : "sleep");
    Mutex mutex("test", waiting);
    EXPECT_EQ(mutex.spinsFirst(), waiting == Mutex::kSpinFirst);
    ASSERT_TRUE(mutex.tryLock());
    EXPECT_FALSE(mutex.tryLock());
    EXPECT_FALSE(lockableElsewhere(mutex));
    Condition condition(mutex);
    // Nobody signals, so the wait times out after 1 ms. It releases the mutex while waiting and
    // must have it again on return, which the next check confirms.
    EXPECT_FALSE(condition.timedwaitRelative(1));
    EXPECT_FALSE(lockableElsewhere(mutex));
    mutex.unlock();
    EXPECT_TRUE(lockableElsewhere(mutex));
  }
  Mutex recursive("test", true);
  EXPECT_FALSE(recursive.spinsFirst());
}

TEST(Mutex, ContendedCounterStaysExact) {
  for (Mutex::Waiting waiting : {Mutex::kSleep, Mutex::kSpinFirst}) {
    Mutex* mutex = new Mutex("counter", waiting);  // class-level allocation
    long counter = 0;
    std::thread threads[4];
    for (std::thread& t : threads)
      t = std::thread([&] {
        for (int i = 0; i < 10000; ++i) {
          AutoMutex lock(mutex);
          ++counter;
        }
      });
    for (std::thread& t : threads) t.join();
    // Four threads of 10000 increments each; the counter is a plain long, so an overlap could lose
    // some and leave it short.
    EXPECT_EQ(counter, 40000);
    delete mutex;
  }
}

TEST(AutoMutex, TakesBothAndReleasesBothOnScopeExit) {
  Mutex mutex("test");
  VQ_Mutex plain = PTHREAD_MUTEX_INITIALIZER;
  {
    AutoMutex lock(&mutex, &plain);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lockableElsewhere(mutex));
    EXPECT_FALSE(plainLockableElsewhere(plain));
  }
  EXPECT_TRUE(lockableElsewhere(mutex));
  EXPECT_TRUE(plainLockableElsewhere(plain));
}

TEST(AutoMutex, ReleaseAndReacquireAreIdempotent) {
  Mutex mutex("test");
  {
    AutoMutex lock(&mutex);
    lock.release();
    // The second release must do nothing, as the mutex is no longer held by this thread.
    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(lockableElsewhere(mutex));
    lock.reacquire();
    lock.reacquire();  // would deadlock if it locked again
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lockableElsewhere(mutex));
  }
  // Leaving the scope also releases a lock that was taken back by reacquire().
  EXPECT_TRUE(lockableElsewhere(mutex));
}

TEST(AutoMutex, PlainMutexAlone) {
  VQ_Mutex plain = PTHREAD_MUTEX_INITIALIZER;
  {
    AutoMutex lock(&plain);
    EXPECT_FALSE(plainLockableElsewhere(plain));
    // The helper can take the mutex only if release() really unlocked it, and reacquire() must
    // then shut it out again.
    lock.release();
    EXPECT_TRUE(plainLockableElsewhere(plain));
    lock.reacquire();
    EXPECT_FALSE(plainLockableElsewhere(plain));
  }
  EXPECT_TRUE(plainLockableElsewhere(plain));
}

}  // namespace
}  // namespace com::veloq
