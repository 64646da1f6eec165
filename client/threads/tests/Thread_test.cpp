/*
 * Checks the life cycle of Thread objects, the static calls that create and join plain threads,
 * the check for outstanding threads, and sleeping. Most cases start a LoopThread, which blocks in
 * run() until asked to finish, and use stop() both to end it and to collect its result. Log lines
 * are read from a shared capturing logger, so cases clear it where an older line could satisfy a
 * check. The count of outstanding threads covers the whole process, so a case that starts a Thread
 * must also see it end.
 */
#include "threads/Thread.h"

#include "KeptThread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CapturingLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "threads/ThreadException.h"

namespace com::veloq {
namespace {

using Clock = std::chrono::steady_clock;
using testing::capturingThreadLogger;

// The cast drops the fraction, so 299.9 ms reads as 299. A lower bound checked against this value
// is never met by rounding up.
long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Its address is what LoopThread::run() returns, which lets a test tell a stop() that joined from
// one that returned null.
int g_result = 42;

// Runs until asked to finish; counts its runs and remembers the id it ran on.
class LoopThread : public Thread {
 public:
  explicit LoopThread(const char* name, ThreadAttr attr = ThreadAttr()) : Thread(name, false, attr) {}

  void* run() override {
    runs.fetch_add(1);
    ranOn = getThreadID();
    // m_running is tested with the mutex held, and tested again after each wake-up, so a spurious
    // wake-up does not end run().
    AutoMutex lock(&m_threadMutex);
    while (m_running) m_threadCondition.wait();
    return &g_result;
  }

  std::atomic<int> runs{0};
  // Stays 0 until run() has started. Tests read it after stop(), when the join guarantees that the
  // store has happened.
  std::atomic<unsigned long> ranOn{0};
};

TEST(Thread, NameIsAPrivateCopy) {
  char name[] = "worker";
  IntrusivePtr<LoopThread> thread(new LoopThread(name));
  // Changes the caller's buffer after construction; a thread that kept only the pointer would now
  // report "Worker".
  name[0] = 'W';
  EXPECT_STREQ(thread->name(), "worker");
  EXPECT_FALSE(thread->autoJoin());
  EXPECT_EQ(thread->id(), 0UL);
  EXPECT_FALSE(thread->started());

  IntrusivePtr<LoopThread> anonymous(new LoopThread(nullptr));
  EXPECT_EQ(anonymous->name(), nullptr);
}

TEST(Thread, LogLinesNameTheThread) {
  testing::CapturingLogger& log = capturingThreadLogger();
  IntrusivePtr<LoopThread> named(new LoopThread("named"));
  IntrusivePtr<LoopThread> anonymous(new LoopThread(nullptr));
  named->start();
  anonymous->start();
  // The ids are read after start(), since a thread that has not been started has id 0.
  const std::string namedId = std::to_string(named->id());
  const std::string anonymousId = std::to_string(anonymous->id());
  // Both threads are joined before the log is examined, because the "finished" line comes from the
  // new thread itself and might otherwise not be written yet.
  named->stop();
  anonymous->stop();

  EXPECT_TRUE(log.contains("DEBUG Thread::start() - starting new thread \"named\""));
  EXPECT_TRUE(log.contains("DEBUG Thread::start() - started new thread \"named\" [" + namedId + "]"));
  EXPECT_TRUE(log.contains("DEBUG Thread::stop() - joining thread \"named\" [" + namedId + "]"));
  EXPECT_TRUE(log.contains("DEBUG Thread::stop() - joined thread [" + namedId + "]"));
  EXPECT_TRUE(log.contains("DEBUG Thread::runThread() - run() for named [" + namedId + "] finished"));
  EXPECT_TRUE(log.contains("DEBUG Thread::stop() - joining thread \"<anonymous>\" [" + anonymousId + "]"));
}

TEST(Thread, StopEndsRunAndReturnsItsResult) {
  IntrusivePtr<LoopThread> thread(new LoopThread("loop"));
  thread->start();
  EXPECT_TRUE(thread->started());
  EXPECT_NE(thread->id(), 0UL);
  EXPECT_EQ(thread->stop(), &g_result);
  EXPECT_FALSE(thread->started());
  EXPECT_EQ(thread->runs.load(), 1);
  // The id outlives the join: stop() leaves it at the value the finished thread had.
  EXPECT_EQ(thread->ranOn.load(), thread->id());
  EXPECT_EQ(thread->stop(), nullptr) << "a second stop does not join again";
}

TEST(Thread, SecondStartChangesNothing) {
  IntrusivePtr<LoopThread> thread(new LoopThread("twice"));
  thread->start();
  const unsigned long id = thread->id();
  thread->start();
  // An unchanged id together with a single run shows that the second start() created no further
  // thread.
  EXPECT_EQ(thread->id(), id);
  EXPECT_EQ(thread->stop(), &g_result);
  EXPECT_EQ(thread->runs.load(), 1);
}

TEST(Thread, StopOfANeverStartedThreadReturnsNullAtOnce) {
  IntrusivePtr<LoopThread> thread(new LoopThread("idle"));
  EXPECT_EQ(thread->stop(), nullptr);
  thread->signal();  // no effect either
  EXPECT_FALSE(thread->started());
}

TEST(Thread, SignalAsksRunToFinishWithoutWaiting) {
  IntrusivePtr<LoopThread> thread(new LoopThread("signalled"));
  thread->start();
  thread->signal();
  EXPECT_TRUE(thread->started()) << "signal() does not stop the thread";
  EXPECT_EQ(thread->stop(), &g_result);
}

TEST(Thread, ConcurrentStopsJoinOnce) {
  for (int round = 0; round < 20; ++round) {
    IntrusivePtr<LoopThread> thread(new LoopThread("stopped together"));
    thread->start();
    constexpr int kCallers = 6;
    std::atomic<int> ready{0};
    std::atomic<int> joined{0};
    std::atomic<int> nulls{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&] {
        // Each caller announces itself and spins until all 6 are ready, so that the stop() calls
        // overlap as much as possible. One of them must get &g_result and the other 5 null, in
        // each of the 20 rounds.
        ready.fetch_add(1);
        while (ready.load() < kCallers) std::this_thread::yield();
        void* result = thread->stop();
        (result == &g_result ? joined : nulls).fetch_add(1);
      });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(joined.load(), 1) << "round " << round;
    EXPECT_EQ(nulls.load(), kCallers - 1) << "round " << round;
    EXPECT_EQ(thread->runs.load(), 1);
  }
}

TEST(Thread, StoppedThreadStartsAgain) {
  IntrusivePtr<LoopThread> thread(new LoopThread("again"));
  thread->start();
  ASSERT_EQ(thread->stop(), &g_result);
  thread->start();
  EXPECT_TRUE(thread->started());
  EXPECT_EQ(thread->stop(), &g_result);
  // The counter belongs to the object and not to one start, so two start and stop cycles on the
  // same object give 2.
  EXPECT_EQ(thread->runs.load(), 2);
  EXPECT_EQ(thread->ranOn.load(), thread->id()) << "the id is that of the second thread";
}

// Deletion flag for objects whose last reference goes away inside the classes.
class CountedThread : public LoopThread {
 public:
  // Keeps a reference to the caller's counter, which must outlive the object because the
  // destructor still writes to it.
  CountedThread(std::atomic<int>& deleted) : LoopThread("counted"), deleted_(deleted) {}
  ~CountedThread() override { deleted_.fetch_add(1); }

 private:
  std::atomic<int>& deleted_;
};

TEST(Thread, ObjectLivesWhileItsThreadRunsAndDiesWithTheLastReference) {
  std::atomic<int> deleted{0};
  CountedThread* thread = new CountedThread(deleted);
  IntrusivePtr<CountedThread> holder(thread);
  thread->start();
  // From here the raw pointer is valid only through the reference that the running thread holds.
  // LoopThread does not return before it is asked to, so that reference cannot vanish before
  // stop() is called.
  holder.reset();
  EXPECT_EQ(deleted.load(), 0) << "the running thread keeps itself alive";
  // stop() holds a reference of its own and drops it last.
  EXPECT_EQ(thread->stop(), &g_result);
  // Reads the test's own counter and not the object, which is gone by now; the raw pointer must
  // not be used after stop().
  EXPECT_EQ(deleted.load(), 1);
}

int g_plainArgument = 7;

void* returnArgument(void* arg) { return arg; }

TEST(Thread, CreateAndJoinPlainThread) {
  unsigned long id = Thread::createThread(new ThreadHelper(returnArgument, &g_plainArgument), false, ThreadAttr());
  EXPECT_EQ(Thread::joinThread(id), &g_plainArgument);

  // Passes a plain number, 1024 * 1024 = 1048576, where the call above passes a ThreadAttr. The
  // null from the join is the argument handed back, not a sign of failure, as joinThread() reports
  // failure by throwing.
  id = Thread::createThread(new ThreadHelper(returnArgument, nullptr), false, 1024 * 1024);
  EXPECT_EQ(Thread::joinThread(id), nullptr);
}

TEST(Thread, CreateWithAnImpossibleStackSizeThrows) {
  // The pointer is kept outside the try block because ownership stays with the caller when
  // creation fails.
  ThreadHelper* helper = new ThreadHelper(returnArgument, nullptr);
  try {
    Thread::createThread(helper, false, ThreadAttr(1));
    FAIL() << "created a thread with a 1-byte stack";
  } catch (const ThreadException& e) {
    // 22 is EINVAL on Linux; the text after the colon is the system's description of that error.
    EXPECT_STREQ(e.what(), "Failed to create thread (errno=22): Invalid argument");
  }
  delete helper;  // never handed to a thread
}

// Static: the detached thread may still be leaving wait() when the test ends.
Semaphore g_releaseDetached(0);

// Blocks so that the id still belongs to a live thread while the test attempts to join it. A
// thread that returned at once could be gone before the attempt.
void* waitForRelease(void*) {
  g_releaseDetached.wait();
  return nullptr;
}

TEST(Thread, JoiningADetachedThreadThrows) {
  unsigned long id = Thread::createThread(new ThreadHelper(waitForRelease, nullptr), true, ThreadAttr());
  try {
    Thread::joinThread(id);
    FAIL() << "joined a detached thread";
  } catch (const ThreadException& e) {
    EXPECT_STREQ(e.what(), "Failed to join thread");
  }
  g_releaseDetached.post();
}

TEST(Thread, FailedStartLeavesTheThreadUnstartedAndUnregistered) {
  testing::CapturingLogger& log = capturingThreadLogger();
  IntrusivePtr<LoopThread> thread(new LoopThread("tiny stack", ThreadAttr(1)));
  EXPECT_THROW(thread->start(), ThreadException);
  testing::keptAfterFailedStart(thread.get());
  EXPECT_FALSE(thread->started());
  // Null, as for a thread that was never started: the failed start() left nothing to join.
  EXPECT_EQ(thread->stop(), nullptr);
  EXPECT_TRUE(log.contains("FATAL Thread::start() - failed to start new thread \"tiny stack\""));

  // It is not counted as a live thread.
  log.clear();
  Thread::ensureAllEnded();
  EXPECT_TRUE(log.contains("DEBUG Thread::ensureAllEnded() all threads are joined"));
}

TEST(Thread, EnsureAllEndedNamesOutstandingThreads) {
  testing::CapturingLogger& log = capturingThreadLogger();
  // Holds only if the tests that ran earlier in this process have left no Thread outstanding.
  Thread::ensureAllEnded();
  EXPECT_TRUE(log.contains("DEBUG Thread::ensureAllEnded() all threads are joined"));

  IntrusivePtr<LoopThread> thread(new LoopThread("forgotten"));
  thread->start();
  // Drops the lines logged so far, so the warning looked for below must come from the second
  // check.
  log.clear();
  Thread::ensureAllEnded();
  EXPECT_TRUE(log.contains("WARN Thread::ensureAllEnded() Outstanding thread \"forgotten\" [" +
                           std::to_string(thread->id()) + "]"));
  // Without this stop the thread would remain outstanding and disturb later tests that expect all
  // threads to be joined.
  thread->stop();
}

// Returns at once; counts its deletion.
class ShortThread : public Thread {
 public:
  explicit ShortThread(std::atomic<int>& deleted) : Thread("short-lived", false), deleted_(deleted) {}
  ~ShortThread() override { deleted_.fetch_add(1); }
  void* run() override { return nullptr; }

 private:
  std::atomic<int>& deleted_;
};

TEST(Thread, ThreadLeftToItselfLeavesNoEntryBehindOnceDeleted) {
  // The creator drops its reference right after start() and never stops the
  // thread: the object dies with the thread's own reference once run()
  // returns. The live-thread check must not read the freed object.
  testing::CapturingLogger& log = capturingThreadLogger();
  std::atomic<int> deleted{0};
  // The temporary pointer is destroyed at the end of this statement, leaving the thread's own
  // reference as the only one.
  IntrusivePtr<ShortThread>(new ShortThread(deleted))->start();
  // Nothing can be joined here, so deletion is polled about every millisecond. The 10 second limit
  // turns a leaked object into a failed assertion instead of a hang.
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (deleted.load() == 0 && Clock::now() < giveUp) Thread::sleep(1);
  ASSERT_EQ(deleted.load(), 1);
  log.clear();
  Thread::ensureAllEnded();
  EXPECT_TRUE(log.contains("DEBUG Thread::ensureAllEnded() all threads are joined"));
  EXPECT_FALSE(log.contains("short-lived"));
}

std::atomic<int> g_sleepSignals{0};
// Does nothing but an atomic increment, since little else is permitted inside a signal handler.
void countSleepSignal(int) { g_sleepSignals.fetch_add(1); }

TEST(Thread, SleepLastsTheWholeTimeDespiteSignals) {
  // Zero-initialising leaves sa_flags without SA_RESTART, so the signal interrupts blocking calls
  // instead of having them resumed.
  struct sigaction action = {}, previous;
  action.sa_handler = countSleepSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, &previous);
  // Taken on the test's own thread, because pthread_kill() must hit the thread that sleeps and not
  // the sender.
  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done.load()) {
      pthread_kill(sleeper, SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  auto start = Clock::now();
  Thread::sleep(300);
  const long slept = elapsedMs(start);
  start = Clock::now();
  // The argument is in seconds: 0.25 corresponds to the 250 ms expected below.
  Thread::sleepFloat(0.25);
  const long sleptFloat = elapsedMs(start);

  done = true;
  // The sender must have ended before the old handler is restored. The default action of SIGHUP
  // terminates the process, so a late signal could kill the test run.
  sender.join();
  sigaction(SIGHUP, &previous, nullptr);
  EXPECT_GE(slept, 300);
  EXPECT_GE(sleptFloat, 250);
  // Without at least one delivered signal, the two duration checks would say nothing about
  // interruption.
  EXPECT_GT(g_sleepSignals.load(), 0);
}

TEST(Thread, SleepsThatEndAtOnce) {
  auto start = Clock::now();
  Thread::sleep(0);
  Thread::sleepFloat(0.0);
  Thread::sleepFloat(-1.0);
  // NaN compares false with everything, so a test such as "seconds <= 0" alone would not catch it.
  Thread::sleepFloat(std::nan(""));
  Thread::yield();
  EXPECT_LT(elapsedMs(start), 1000);
}

}  // namespace
}  // namespace com::veloq
