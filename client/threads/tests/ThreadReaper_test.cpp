#include "threads/ThreadReaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturingLogger.h"
#include "threads/Semaphore.h"
#include "threads/ThreadException.h"
#include "KeptThread.h"
#include "RandomPause.h"

namespace com::veloq {
namespace {

using testing::capturingThreadLogger;
using thread_pool_details::threadReaperRunning;
using thread_pool_details::tryStopThreadReaper;

// An auto-join thread that runs until released and reports where it was deleted.
class DroppedThread : public Thread {
 public:
  DroppedThread(const char* name, Semaphore& release, std::atomic<int>& deleted, ThreadAttr attr = ThreadAttr())
      : Thread(name, true, attr), release_(release), deleted_(deleted) {}
  ~DroppedThread() override {
    deletedOn = getThreadID();
    deleted_.fetch_add(1);
  }

  void* run() override {
    release_.wait();
    return nullptr;
  }

  static std::atomic<unsigned long> deletedOn;

 private:
  Semaphore& release_;
  std::atomic<int>& deleted_;
};

std::atomic<unsigned long> DroppedThread::deletedOn{0};

// Each test ends with the reaper stopped, so that the next starts afresh.
class ThreadReaper : public ::testing::Test {
 protected:
  void TearDown() override {
    tryStopThreadReaper(true);
    EXPECT_FALSE(threadReaperRunning());
  }
};

TEST_F(ThreadReaper, JoinsAndDeletesADroppedAutoJoinThread) {
  testing::CapturingLogger& log = capturingThreadLogger();
  Semaphore release(0);
  std::atomic<int> deleted{0};
  IntrusivePtr<DroppedThread> thread(new DroppedThread("dropped", release, deleted));
  thread->start();
  EXPECT_TRUE(threadReaperRunning());
  const std::string id = std::to_string(thread->id());
  thread.reset();  // the creator keeps no reference
  release.post();

  ASSERT_TRUE(log.waitFor("TRACE ThreadReaperThread::run() - deleted thread \"dropped\" [" + id + "]"));
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_NE(DroppedThread::deletedOn.load(), Thread::getThreadID()) << "deleted by the reaper, not the creator";
  EXPECT_NE(DroppedThread::deletedOn.load(), std::stoul(id)) << "deleted by the reaper, not by itself";

  const std::vector<std::string> expected = {
      "TRACE ThreadReaperThread::run() - stopping thread \"dropped\" [" + id + "]",
      "DEBUG ThreadReaperThread::run() - stopped thread \"dropped\" [" + id + "]",
      "TRACE ThreadReaperThread::run() - 0 to reap",
      "TRACE ThreadReaperThread::run() - deleting thread \"dropped\" [" + id + "]",
      "TRACE ThreadReaperThread::run() - deleted thread \"dropped\" [" + id + "]",
  };
  std::vector<std::string> reaperLines;
  for (const std::string& line : log.lines())
    if (line.find("ThreadReaperThread::run()") != std::string::npos) reaperLines.push_back(line);
  EXPECT_EQ(reaperLines, expected);
}

TEST_F(ThreadReaper, StopWaitsForRegisteredThreadsToBeReaped) {
  Semaphore release(0);
  std::atomic<int> deleted{0};
  for (int i = 0; i < 3; ++i) IntrusivePtr<DroppedThread>(new DroppedThread("pending", release, deleted))->start();

  std::thread releaser([&] {
    Thread::sleep(100);
    for (int i = 0; i < 3; ++i) release.post();
  });
  tryStopThreadReaper(true);
  releaser.join();
  EXPECT_FALSE(threadReaperRunning());
  EXPECT_EQ(deleted.load(), 3);
}

TEST_F(ThreadReaper, StopWithoutWaitingLeavesARunningThreadAlone) {
  Semaphore release(0);
  std::atomic<int> deleted{0};
  IntrusivePtr<DroppedThread>(new DroppedThread("running", release, deleted))->start();
  tryStopThreadReaper(false);
  EXPECT_TRUE(threadReaperRunning());
  release.post();
  tryStopThreadReaper(true);
  EXPECT_EQ(deleted.load(), 1);
}

TEST_F(ThreadReaper, InterestKeepsTheReaperAlive) {
  {
    ReaperInterest interest;
    EXPECT_TRUE(threadReaperRunning());
    EXPECT_EQ(ReaperInterest::reaperInterestCount, 1);
    tryStopThreadReaper(false);
    EXPECT_TRUE(threadReaperRunning());
  }
  EXPECT_EQ(ReaperInterest::reaperInterestCount, 0);
  EXPECT_FALSE(threadReaperRunning()) << "the last interest stops the reaper";

  ReaperInterest again;
  EXPECT_TRUE(threadReaperRunning()) << "a new interest starts a new reaper";
}

TEST_F(ThreadReaper, OnlyTheLastInterestStopsTheReaper) {
  auto* first = new ReaperInterest;
  {
    ReaperInterest second;
    EXPECT_EQ(ReaperInterest::reaperInterestCount, 2);
  }
  EXPECT_TRUE(threadReaperRunning());
  delete first;
  EXPECT_FALSE(threadReaperRunning());
}

// A start that fails must give back its registration: otherwise the reaper
// waits for a thread that will never finish and cannot be stopped.
TEST_F(ThreadReaper, FailedStartDoesNotKeepTheReaperWaiting) {
  Semaphore release(0);
  std::atomic<int> deleted{0};
  IntrusivePtr<DroppedThread> thread(new DroppedThread("no stack", release, deleted, ThreadAttr(1)));
  EXPECT_THROW(thread->start(), ThreadException);
  testing::keptAfterFailedStart(thread.get());
  EXPECT_FALSE(thread->started());
  ASSERT_TRUE(threadReaperRunning()) << "the start got as far as the reaper";

  tryStopThreadReaper(false);
  EXPECT_FALSE(threadReaperRunning());
}

// A thread that keeps the reaper alive itself, as a thread owning a pool does.
class InterestedThread : public Thread {
 public:
  InterestedThread() : Thread("interested", true) {}
  void* run() override { return nullptr; }

 private:
  ReaperInterest interest_;
};

TEST_F(ThreadReaper, ReapedThreadMayDropTheLastInterest) {
  testing::CapturingLogger& log = capturingThreadLogger();
  IntrusivePtr<InterestedThread> thread(new InterestedThread);
  thread->start();
  const std::string id = std::to_string(thread->id());
  thread.reset();
  // Its destructor runs on the reaper, which must not wait for itself.
  EXPECT_TRUE(log.waitFor("TRACE ThreadReaperThread::run() - deleted thread \"interested\" [" + id + "]"));
  EXPECT_EQ(ReaperInterest::reaperInterestCount, 0);
}

// A thread holding an interest whose deletion on the reaper takes a while,
// so that a stop arriving meanwhile finds it being reaped.
class SlowlyDeletedThread : public Thread {
 public:
  explicit SlowlyDeletedThread(Semaphore& deleting) : Thread("slowly deleted", true), deleting_(deleting) {}
  ~SlowlyDeletedThread() override {
    deleting_.post();
    Thread::sleep(200);
  }
  void* run() override { return nullptr; }

 private:
  Semaphore& deleting_;
  ReaperInterest interest_;  // dropped after the body of the destructor
};

// The stop waits for the thread being reaped, whose interest must still be
// able to go meanwhile (it takes the reaper module's lock).
TEST_F(ThreadReaper, StopWhileAReapedThreadDropsItsInterest) {
  Semaphore deleting(0);
  IntrusivePtr<SlowlyDeletedThread>(new SlowlyDeletedThread(deleting))->start();
  deleting.wait();
  tryStopThreadReaper(false);
  EXPECT_FALSE(threadReaperRunning());
  EXPECT_EQ(ReaperInterest::reaperInterestCount, 0);
}

// A thread that, like a pool worker, reports its end from its destructor and
// then still runs destructor code until the test has begun waiting. It runs
// until released, so that the test can drop its own reference first: were the
// test's reference the last, the destructor would run on the test's thread
// and wait there for that same thread.
class LateReportingThread : public Thread {
 public:
  LateReportingThread(Semaphore& release, Semaphore& reported, std::atomic<bool>& waiting,
                      std::atomic<bool>& finished)
      : Thread("late reporting", true),
        release_(release),
        reported_(reported),
        waiting_(waiting),
        finished_(finished) {}
  ~LateReportingThread() override {
    reported_.post();
    while (!waiting_.load()) std::this_thread::yield();
    finished_.store(true);
  }
  void* run() override {
    release_.wait();
    return nullptr;
  }

 private:
  Semaphore& release_;
  Semaphore& reported_;
  std::atomic<bool>& waiting_;
  std::atomic<bool>& finished_;
};

// A library unloaded after its threads were reaped relies on this: the wait
// covers the destructor's code after the end was reported.
TEST_F(ThreadReaper, WaitingForQueuedThreadsCoversTheirWholeDeletion) {
  Semaphore release(0);
  Semaphore reported(0);
  std::atomic<bool> waiting{false};
  std::atomic<bool> finished{false};
  IntrusivePtr<LateReportingThread> thread(new LateReportingThread(release, reported, waiting, finished));
  thread->start();
  thread.reset();  // before the thread can end, so that the reaper deletes it
  release.post();
  reported.wait();
  waiting.store(true);
  waitForQueuedThreadsReaped();
  EXPECT_TRUE(finished.load());
  waitForQueuedThreadsReaped();  // nothing pending: returns at once
}

TEST_F(ThreadReaper, ManyThreadsDroppedFromManyStarters) {
  Semaphore release(0);
  std::atomic<int> deleted{0};
  constexpr int kStarters = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s)
    starters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        IntrusivePtr<DroppedThread>(new DroppedThread("many", release, deleted))->start();
        release.post();
      }
    });
  for (std::thread& s : starters) s.join();
  tryStopThreadReaper(true);
  EXPECT_FALSE(threadReaperRunning());
  EXPECT_EQ(deleted.load(), kStarters * kEach);
}

TEST_F(ThreadReaper, ConcurrentFirstStartsMakeOneReaper) {
  testing::CapturingLogger& log = capturingThreadLogger();
  std::vector<std::thread> starters;
  std::atomic<int> ready{0};
  for (int s = 0; s < 6; ++s)
    starters.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < 6) std::this_thread::yield();
      startThreadReaper();
    });
  for (std::thread& s : starters) s.join();
  int reapersStarted = 0;
  for (const std::string& line : log.lines())
    if (line.rfind("DEBUG Thread::start() - starting new thread \"ThreadReaperThread\"", 0) == 0) ++reapersStarted;
  EXPECT_EQ(reapersStarted, 1);
}

// An auto-join thread that runs for a given time and counts its deletion.
class BriefThread : public Thread {
 public:
  BriefThread(unsigned micros, std::atomic<int>& deleted) : Thread("brief", true), micros_(micros), deleted_(deleted) {}
  ~BriefThread() override { deleted_.fetch_add(1); }

  void* run() override {
    std::this_thread::sleep_for(std::chrono::microseconds(micros_));
    return nullptr;
  }

 private:
  const unsigned micros_;
  std::atomic<int>& deleted_;
};

// Auto-join threads are started and dropped while interests come and go and
// another thread keeps trying to stop the reaper, so that the reaper stops
// and a new one starts again and again under the registrations. Every thread
// is still joined and deleted, and the reaper stops once nothing is left.
TEST_F(ThreadReaper, ThreadsDroppedWhileTheReaperStopsAndRestarts) {
  constexpr int kStarters = 4;
  constexpr int kEach = 250;
  std::atomic<int> deleted{0};
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    testing::RandomPause pause(1);
    while (!done.load()) {
      pause(500);
      tryStopThreadReaper(false);
    }
  });
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([&, s] {
      testing::RandomPause pause(static_cast<unsigned>(s + 2));
      std::unique_ptr<ReaperInterest> interest;
      for (int i = 0; i < kEach; ++i) {
        if (pause.below(4) == 0) interest.reset(interest ? nullptr : new ReaperInterest);
        IntrusivePtr<BriefThread>(new BriefThread(pause.below(300), deleted))->start();
        pause(200);
      }
    });
  }
  for (std::thread& starter : starters) starter.join();
  done = true;
  stopper.join();
  tryStopThreadReaper(true);
  EXPECT_FALSE(threadReaperRunning());
  EXPECT_EQ(deleted.load(), kStarters * kEach);
  EXPECT_EQ(ReaperInterest::reaperInterestCount, 0);
}

}  // namespace
}  // namespace com::veloq
