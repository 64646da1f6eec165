/*
 * Checks that FairMutex hands the lock to waiters in the order they arrived, excludes other
 * threads, also when called through Mutex, and throws from tryLock. The order test queues its
 * threads one by one behind a held lock and has each write its name while it holds the lock, so
 * the recorded order is the order of acquisition.
 */
#include "threads/FairMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BlockedThread.h"
#include "platform/Exception.h"

namespace com::veloq {
namespace {

using testing_blocked::currentTid;
using testing_blocked::waitUntilBlocked;

class Recorder {
 public:
  void record(const std::string& who) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(who);
  }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> order_;
};

TEST(FairMutex, WaitersAcquireInArrivalOrderAndNewcomersQueueBehind) {
  FairMutex fair("fair");
  Recorder recorder;
  fair.lock();

  const std::vector<std::string> names = {"first", "second", "third"};
  std::vector<std::thread> threads;
  for (const std::string& name : names) {
    std::atomic<pid_t> tid{0};
    threads.emplace_back([&fair, &recorder, &tid, name] {
      tid = currentTid();
      fair.lock();
      recorder.record(name);
      fair.unlock();
    });
    // Waiting here before starting the next thread fixes the queue order. It also keeps tid alive
    // for the thread's one write to it, which comes before its lock().
    waitUntilBlocked(tid);
  }

  // The holder that unlocks and at once locks again must not overtake them.
  fair.unlock();
  // Queues behind the three waiters, so it returns only after each has recorded its name and
  // unlocked.
  fair.lock();
  recorder.record("newcomer");
  fair.unlock();
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(recorder.order(), (std::vector<std::string>{"first", "second", "third", "newcomer"}));
}

TEST(FairMutex, ExcludesUnderContention) {
  FairMutex* fair = new FairMutex("contended");  // class-level allocation
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        fair->lock();
        ++counter;
        fair->unlock();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 12000);
  delete fair;
}

TEST(FairMutex, UsableThroughTheMutexInterface) {
  FairMutex fair("virtual");
  Mutex& mutex = fair;
  mutex.lock();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    mutex.lock();
    entered = true;
    mutex.unlock();
  });
  // Gives a lock that fails to exclude time to show it; a thread that starts late cannot make the
  // check below fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  mutex.unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(FairMutex, TryLockIsNotImplemented) {
  FairMutex fair("try");
  try {
    fair.tryLock();
    FAIL() << "tryLock returned";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "FairMutex::tryLock not implemented");
  }
}

}  // namespace
}  // namespace com::veloq
