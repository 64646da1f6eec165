#include "logging/MultiReaderSingleWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/BlockedThread.h"

namespace com::veloq {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kWriterBit = MultiReaderSingleWriter::kWriterBit;

// Long enough for a thread that is not blocked to get through a lock call.
constexpr milliseconds kSettle{100};

// Waits until pred holds; fails the test after a generous bound.
template <typename Pred>
void waitFor(Pred pred, const char* what) {
  auto limit = Clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (Clock::now() > limit) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
}

// A thread holding one read share until release() is called.
class HeldRead {
 public:
  explicit HeldRead(MultiReaderSingleWriter& lock) : m_thread([this, &lock] {
    lock.readLock(true, false);
    m_held = true;
    m_release.get_future().wait();
    lock.readUnlock();
  }) {
    waitFor([this] { return m_held.load(); }, "a read share");
  }
  ~HeldRead() { release(); }

  void release() {
    if (m_thread.joinable()) {
      m_release.set_value();
      m_thread.join();
    }
  }

 private:
  std::atomic<bool> m_held{false};
  std::promise<void> m_release;
  std::thread m_thread;
};

// Events recorded in the order threads reach them.
class Log {
 public:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.push_back(event);
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

TEST(MultiReaderSingleWriter, ConcurrentReadersLeaveTheCountAtZero) {
  MultiReaderSingleWriter lock("test");
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&lock] {
      for (int i = 0; i < 20000; ++i) {
        lock.readLock(true, false);
        EXPECT_EQ(lock.stateWord() & kWriterBit, 0u);
        lock.readUnlock();
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(lock.stateWord(), 0u);
}

TEST(MultiReaderSingleWriter, WriterWaitsForReadersAndHoldsBackNewOnes) {
  MultiReaderSingleWriter lock("test");
  Log log;
  auto r1 = std::make_unique<HeldRead>(lock);
  auto r2 = std::make_unique<HeldRead>(lock);
  auto r3 = std::make_unique<HeldRead>(lock);
  EXPECT_EQ(lock.stateWord(), 3u);

  std::promise<void> writerRelease;
  std::thread writer([&] {
    lock.writeLock(0);
    log.add("writer");
    writerRelease.get_future().wait();
    log.add("writer out");
    lock.writeUnlock();
  });
  waitFor([&] { return (lock.stateWord() & kWriterBit) != 0; }, "the writer bit");

  std::thread fourth([&] {
    lock.readLock(true, false);
    log.add("fourth reader");
    lock.readUnlock();
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(log.events().empty()) << "the fourth reader or the writer got in while readers held the lock";

  r1->release();
  r2->release();
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(log.events().empty()) << "the writer got in while a reader held the lock";

  r3->release();
  waitFor([&] { return log.events().size() == 1; }, "the writer");
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(log.events(), std::vector<std::string>{"writer"});
  EXPECT_EQ(lock.stateWord(), kWriterBit);

  writerRelease.set_value();
  writer.join();
  fourth.join();
  EXPECT_EQ(log.events(), (std::vector<std::string>{"writer", "writer out", "fourth reader"}));
  EXPECT_EQ(lock.stateWord(), 0u);
}

TEST(MultiReaderSingleWriter, QueuedWritersAllRunBeforeABlockedReader) {
  MultiReaderSingleWriter lock("test");
  Log log;
  HeldRead holder(lock);

  std::atomic<pid_t> secondWriterTid{0};
  auto writerBody = [&](const std::string& name, std::atomic<pid_t>* tid) {
    if (tid != nullptr) *tid = testing_blocked::currentTid();
    lock.writeLock(0);
    log.add(name + " in");
    std::this_thread::sleep_for(milliseconds(20));
    log.add(name + " out");
    lock.writeUnlock();
  };
  std::thread w1(writerBody, "w1", nullptr);
  waitFor([&] { return (lock.stateWord() & kWriterBit) != 0; }, "the writer bit");
  std::thread w2(writerBody, "w2", &secondWriterTid);
  std::thread reader([&] {
    lock.readLock(true, false);
    log.add("reader");
    lock.readUnlock();
  });
  // The second writer must be queued before the lock comes free: arriving
  // only after the first writer left, it would rightly come after the reader.
  testing_blocked::waitUntilBlocked(secondWriterTid);
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(log.events().empty());

  holder.release();
  w1.join();
  w2.join();
  reader.join();

  std::vector<std::string> events = log.events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4], "reader");
  // The writers ran one after the other, in either order.
  for (int i = 0; i < 4; i += 2) {
    std::string name = events[i].substr(0, 2);
    EXPECT_EQ(events[i], name + " in");
    EXPECT_EQ(events[i + 1], name + " out");
  }
  EXPECT_NE(events[0], events[2]);
  EXPECT_EQ(lock.stateWord(), 0u);
}

TEST(MultiReaderSingleWriter, TimedWriterGivesUpAndReleasesBlockedReaders) {
  MultiReaderSingleWriter lock("test");
  HeldRead holder(lock);

  std::atomic<bool> readerDone{false};
  // Asks for a share once the timed writer has set its bit, and so blocks.
  std::thread reader([&] {
    waitFor([&] { return (lock.stateWord() & kWriterBit) != 0; }, "the writer bit");
    lock.readLock(true, false);
    readerDone = true;
    lock.readUnlock();
  });
  Clock::time_point start = Clock::now();
  try {
    lock.writeLock(50);
    ADD_FAILURE() << "writeLock(50) returned while a reader held the lock";
    lock.writeUnlock();
  } catch (const LockTimeoutException& e) {
    EXPECT_STREQ(e.what(), "Could not grab writer within timeout");
  }
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(45));
  EXPECT_LT(waited, std::chrono::seconds(10));

  // The writer bit is gone, so the blocked reader gets its share although
  // the first reader still holds the lock.
  reader.join();
  EXPECT_TRUE(readerDone.load());
  EXPECT_EQ(lock.stateWord(), 1u);

  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.writeLock(0);
    written = true;
    lock.writeUnlock();
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(written.load());
  holder.release();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(lock.stateWord(), 0u);
}

TEST(MultiReaderSingleWriter, TimedWriterWokenEarlyKeepsItsFirstDeadline) {
  MultiReaderSingleWriter lock("test");
  HeldRead holder(lock);

  // The short writer's time-out wakes the long one, which must go on
  // waiting only for what is left of its own time-out. A fresh time-out
  // would end at least a short time-out (1 s) after the long one's deadline;
  // the check allows most of that second for a loaded machine to wake the
  // long writer late.
  auto timedWriter = [&lock](unsigned int timeoutMs) {
    Clock::time_point start = Clock::now();
    EXPECT_THROW(lock.writeLock(timeoutMs), LockTimeoutException);
    return Clock::now() - start;
  };
  auto longWriter = std::async(std::launch::async, timedWriter, 2000);
  waitFor([&] { return (lock.stateWord() & kWriterBit) != 0; }, "the writer bit");
  auto shortWriter = std::async(std::launch::async, timedWriter, 1000);

  EXPECT_GE(shortWriter.get(), milliseconds(995));
  auto waited = longWriter.get();
  EXPECT_GE(waited, milliseconds(1995));
  EXPECT_LT(waited, milliseconds(2900)) << "the woken writer started a fresh time-out";
  EXPECT_EQ(lock.stateWord(), 1u);
}

TEST(MultiReaderSingleWriter, TryWriteOnlyTakesAFreeLock) {
  MultiReaderSingleWriter lock("test");
  ASSERT_TRUE(lock.tryWrite());
  EXPECT_EQ(lock.stateWord(), kWriterBit);
  EXPECT_FALSE(lock.tryWrite());
  lock.writeUnlock();
  EXPECT_EQ(lock.stateWord(), 0u);

  auto holder = std::make_unique<HeldRead>(lock);
  EXPECT_FALSE(lock.tryWrite());
  EXPECT_EQ(lock.stateWord(), 1u);

  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.writeLock(0);
    written = true;
    lock.writeUnlock();
  });
  waitFor([&] { return (lock.stateWord() & kWriterBit) != 0; }, "the writer bit");
  EXPECT_FALSE(lock.tryWrite());
  EXPECT_EQ(lock.stateWord(), kWriterBit | 1);

  holder->release();
  writer.join();
  EXPECT_TRUE(written.load());
  // Had the failed tryWrite left a writer counted, the bit would still be set.
  EXPECT_EQ(lock.stateWord(), 0u);
  EXPECT_TRUE(lock.tryWrite());
  lock.writeUnlock();
}

// --- non-waiting readers ---
TEST(MultiReaderSingleWriter, TryReadLockGivesWayToAWaitingOrHoldingWriter) {
  MultiReaderSingleWriter lock("test");
  ASSERT_TRUE(lock.tryReadLock());
  EXPECT_FALSE(lock.writerPresent());
  EXPECT_EQ(lock.stateWord(), 1u);

  std::promise<void> writerRelease;
  std::thread writer([&] {
    lock.writeLock(0);
    writerRelease.get_future().wait();
    lock.writeUnlock();
  });
  waitFor([&] { return lock.writerPresent(); }, "the waiting writer");
  EXPECT_FALSE(lock.tryReadLock()) << "a reader got in ahead of a waiting writer";
  EXPECT_EQ(lock.stateWord(), kWriterBit | 1);

  lock.readUnlock();
  waitFor([&] { return lock.stateWord() == kWriterBit; }, "the writer holding the lock");
  EXPECT_FALSE(lock.tryReadLock()) << "a reader got in while the writer held the lock";
  writerRelease.set_value();
  writer.join();
  EXPECT_FALSE(lock.writerPresent());
  EXPECT_TRUE(lock.tryReadLock());
  lock.readUnlock();
  EXPECT_EQ(lock.stateWord(), 0u);
}

TEST(MultiReaderSingleWriter, WriterWaitsForTheWriterHoldingTheLock) {
  MultiReaderSingleWriter lock("test");
  ASSERT_TRUE(lock.tryWrite());
  std::atomic<bool> waited{false};
  std::thread writer([&] {
    lock.writeLock(0);
    waited = true;
    lock.writeUnlock();
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(waited.load());
  lock.writeUnlock();
  writer.join();
  EXPECT_EQ(lock.stateWord(), 0u);
}

TEST(AutoReaderWriter, ReleasesTheRecordedSide) {
  MultiReaderSingleWriter lock("test");
  {
    AutoReaderWriter guard(lock);
    lock.readLock(true, false);
    guard.setSide(AutoReaderWriter::kRead);
    EXPECT_EQ(lock.stateWord(), 1u);
  }
  EXPECT_EQ(lock.stateWord(), 0u);
  {
    AutoReaderWriter guard(lock, AutoReaderWriter::kNone);
    lock.readLock(true, false);
    guard.setSide(AutoReaderWriter::kRead);
    // Moving to the write side.
    lock.readUnlock();
    lock.writeLock(0);
    guard.setSide(AutoReaderWriter::kWrite);
    EXPECT_EQ(lock.stateWord(), kWriterBit);
  }
  EXPECT_EQ(lock.stateWord(), 0u);
  {
    AutoReaderWriter guard(lock);
    EXPECT_EQ(guard.side(), AutoReaderWriter::kNone);
  }
  EXPECT_TRUE(lock.tryWrite());
  lock.writeUnlock();
}

// Many readers, several writers, some of them with time-outs short enough to
// expire all the time: every thread must finish, and the lock must keep
// readers and writers apart. Under ThreadSanitizer the unguarded counter
// also proves that each side sees the other's writes.
TEST(MultiReaderSingleWriter, StressWithTimedWritersCompletes) {
  MultiReaderSingleWriter lock("test");
  constexpr int kReaders = 8;
  constexpr int kWriters = 4;
  constexpr int kRounds = 3000;
  std::atomic<int> readersInside{0};
  std::atomic<int> writersInside{0};
  std::atomic<int> violations{0};
  std::atomic<int> timeouts{0};
  long guarded = 0;  // Written only under the write side.

  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      long sum = 0;
      for (int i = 0; i < kRounds; ++i) {
        lock.readLock(true, false);
        readersInside.fetch_add(1);
        if (writersInside.load() != 0) violations.fetch_add(1);
        sum += guarded;
        // Now and then hold the share long enough for a timed writer to give up.
        if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1500));
        if (i % 16 == 0) std::this_thread::yield();
        readersInside.fetch_sub(1);
        lock.readUnlock();
      }
      EXPECT_GE(sum, 0);
    });
  }
  for (int w = 0; w < kWriters; ++w) {
    // Writers 0 and 1 wait without limit; 2 and 3 give up after 1 or 2 ms.
    unsigned int timeoutMs = w < 2 ? 0 : static_cast<unsigned int>(w - 1);
    threads.emplace_back([&, timeoutMs] {
      for (int i = 0; i < kRounds / 4; ++i) {
        try {
          lock.writeLock(timeoutMs);
        } catch (const LockTimeoutException&) {
          timeouts.fetch_add(1);
          continue;
        }
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) violations.fetch_add(1);
        ++guarded;
        // Untimed writers sometimes hold on, so that timed ones queue and give up.
        if (timeoutMs == 0 && i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1500));
        writersInside.fetch_sub(1);
        lock.writeUnlock();
      }
    });
  }

  // A lost wake-up shows as a stall; end the run with a clear message then,
  // since the stalled threads can neither be joined nor left behind.
  std::mutex doneMutex;
  std::condition_variable doneCond;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(doneMutex);
    if (!doneCond.wait_for(guard, std::chrono::seconds(120), [&] { return done; })) {
      std::fprintf(stderr, "MultiReaderSingleWriter stress run stalled: state word 0x%08x\n", lock.stateWord());
      std::abort();
    }
  });
  for (auto& t : threads) t.join();
  {
    std::lock_guard<std::mutex> guard(doneMutex);
    done = true;
  }
  doneCond.notify_one();
  watchdog.join();

  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(lock.stateWord(), 0u);
  EXPECT_EQ(guarded + timeouts.load(), kWriters * (kRounds / 4));
}

}  // namespace
}  // namespace com::veloq
