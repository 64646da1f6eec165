/*
 * Checks a SchedulableQueue from its run state to its worker: how it releases executors when it
 * dies, what it reports about being slow or blocked, and how it comes to be run. Adding work under
 * the queue's mutex to an IDLE queue makes it RUNNABLE and asks the scheduler for a run. A worker
 * then calls runOneJob, which may hand back another queue to run next. FakeQueue stands in where
 * no worker is needed, and RunCountingQueue where one is. The scheduler, the wait map and the
 * queue size sample are static, so tests that alter the last two put them back.
 */
#include "execution/SchedulableQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "execution/Context.h"
#include "execution/DeadQueueFinalizer.h"
#include "execution/QueueSchedulerSpinThreshold.h"
#include "logging/MultiReaderSingleWriter.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/RecordingTree.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "logging/ProcessLogger.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CountedDistExecutor;
using testsupport::CountedExecutor;
using testsupport::FakeQueue;
using com::veloq::BoundedWait;
using State = BaseContinuation::State;

// A queue whose owner takes everything queued when a worker runs it, counts
// the runs and hands back `next` once (a tail run); it ends IDLE like a
// context. Posts `ran` after each run.
class RunCountingQueue : public SchedulableQueue {
 public:
  RunCountingQueue(std::string name, uint64_t id)
      : SchedulableQueue(nullptr, 0, &counter, SchedulableQueue::deadQueueContexts), name_(std::move(name)), id_(id) {
    // Starts unscheduled, so that the first work to arrive on the idle queue can ask for a run.
    setScheduled(false);
  }
  // A worker may still hold a reference after ran is posted. Waiting here, and not in a base
  // destructor, keeps this class's members and overrides alive until that worker has finished.
  ~RunCountingQueue() override { waitForReferences(); }

  const std::string& getName() const override { return name_; }
  uint64_t getId() const override { return id_; }
  int desiredExecutor() override { return 0; }
  QueueRef runOneJob() override {
    // Not atomic: it is written before ran is posted, so a test may read it only after waiting on
    // ran.
    runThread = std::this_thread::get_id();
    {
      // Held until the state is IDLE. If it were released between the last size check and that
      // change, an executor could arrive while the queue still counts as running, and no run would
      // be requested for it.
      com::veloq::AutoMutex held(&getQueue());
      Executor* executors[64];
      while (getQueue().size() != 0) {
        unsigned long n = 64;
        // n goes in as the room in the array and comes back as the number removed. With 100
        // queued, the first pass can take at most 64 and the loop goes round again for the rest.
        getQueue().removeBatchLocked(held, executors, n);
        // addToQueueLocked counts each executor in, and whoever removes it must count it out.
        counter.fetch_sub(n);
        for (unsigned long i = 0; i < n; ++i) executors[i]->decrExecRefCount();
      }
      setRunningStateLocked(BaseContinuation::IDLE, held);
    }
    runs.fetch_add(1);
    // Moved out before the post, after which no member is touched, since the waiting test may then
    // go on to destroy this queue.
    QueueRef tail = std::move(next);
    ran.post();
    return tail;
  }

  std::atomic<uint64_t> counter{0};
  std::atomic<int> runs{0};
  std::thread::id runThread;
  QueueRef next;
  com::veloq::Semaphore ran{0};

 private:
  std::string name_;
  uint64_t id_;
};

// Tests that need workers call this first. Repeated calls keep the scheduler that is already
// there.
void startScheduler() { SchedulableQueue::staticStart(); }

TEST(SchedulableQueueTest, ADeadQueueReleasesWhatItIsOfferedAndSaysSo) {
  FakeQueue queue("dead", 1, 0);
  std::atomic<int> destroyed{0};
  // One of each kind, because they are released differently: the plain executor at once, the
  // shared one through the finalizer.
  Executor* offered[2] = {new CountedExecutor(&destroyed), new CountedDistExecutor(&destroyed)};
  // A live queue touches nothing.
  EXPECT_FALSE(queue.checkIsDead(2, offered));
  EXPECT_EQ(0, destroyed.load());

  // setRunningState returns the state it replaced, and a new queue starts out RUNNING.
  EXPECT_EQ(BaseContinuation::RUNNING, queue.setRunningState(BaseContinuation::EMPTY));
  EXPECT_TRUE(queue.checkIsDead(2, offered));
  Context::flushDeadQueue();  // the shared one went through the finalizer
  EXPECT_EQ(2, destroyed.load());
}

// A teardown waits for the references to its queue, but never past the
// wait's bound (the stop's deadline, a give-up of the thread): one held for
// ever is said, and the teardown goes on.
TEST(SchedulableQueueTest, ATeardownWaitsForReferencesOnlyUntilItsBoundAndSaysSo) {
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  // On the heap so that its destructor runs at a chosen place, inside the bound set below.
  auto* queue = new FakeQueue("held", 6, 0);
  queue->incrRefCount("a holder that never lets go");
  {
    // The bound holds for this scope. Without it the delete would wait for ever, because the
    // reference above is never given back.
    BoundedWait::GiveUp giveUp(BoundedWait::Clock::now() + std::chrono::milliseconds(20));
    delete queue;
  }
  EXPECT_NE(log.text().find("The teardown of held gave up waiting for the 1 references"), std::string::npos)
      << log.text();
}

TEST(SchedulableQueueTest, EmptyIsFinal) {
  FakeQueue queue("final", 1, 0);
  EXPECT_EQ(BaseContinuation::RUNNING, queue.setRunningState(BaseContinuation::BLOCKED));
  EXPECT_EQ(BaseContinuation::BLOCKED, queue.setRunningState(BaseContinuation::EMPTY));
  // The change to IDLE is ignored. The returned state and the one read afterwards are both EMPTY.
  EXPECT_EQ(BaseContinuation::EMPTY, queue.setRunningState(BaseContinuation::IDLE));
  EXPECT_EQ(BaseContinuation::EMPTY, queue.getRunningState());
}

TEST(SchedulableQueueTest, DyingReleasesWhatIsQueuedAndCountsItOut) {
  std::atomic<int> destroyed{0};
  RunCountingQueue queue("dying", 2);
  // Kept from here until the explicit release, as the calls with Locked in their name expect the
  // queue's mutex to be held.
  com::veloq::AutoMutex held(&queue.getQueue());
  // Running already: nothing goes to the scheduler.
  queue.setRunningStateLocked(BaseContinuation::RUNNING, held);
  // Alternates the two kinds, 1250 of each, so both ways of releasing are used.
  for (int i = 0; i < 2500; ++i) {
    Executor* e = i % 2 == 0 ? static_cast<Executor*>(new CountedExecutor(&destroyed))
                             : static_cast<Executor*>(new CountedDistExecutor(&destroyed));
    ASSERT_TRUE(queue.addToQueueLocked(e, false, nullptr, false, nullptr));
  }
  EXPECT_EQ(2500u, queue.qSize());
  EXPECT_TRUE(queue.alive());
  EXPECT_EQ(2500u, queue.counter.load());
  // Becoming EMPTY empties the queue within this call and takes the shared counter from 2500 back
  // to 0.
  EXPECT_EQ(BaseContinuation::RUNNING, queue.setRunningStateLocked(BaseContinuation::EMPTY, held));
  EXPECT_EQ(0u, queue.qSize());
  EXPECT_FALSE(queue.alive());
  EXPECT_EQ(0u, queue.counter.load());
  held.release();
  // The 1250 shared executors may still be with the finalizer, so the total is right only after
  // this.
  Context::flushDeadQueue();
  EXPECT_EQ(2500, destroyed.load());
}

TEST(SchedulableQueueTest, WhySlowAnswersByRunState) {
  struct Case {
    State state;
    bool detailed;
    const char* text;
  };
  const Case cases[] = {
      {BaseContinuation::IDLE, false, "being re-scheduled"},
      {BaseContinuation::RUNNABLE, true, "runnable, but other contexts are running right now"},
      {BaseContinuation::RUNNING, true, "running"},
      {BaseContinuation::BLOCKED, false, "running (but was recently blocked)"},
      // No registry entry: an empty chain, then its own text without detail.
      {BaseContinuation::BLOCKED, true, "running (but was recently blocked)"},
      {BaseContinuation::SUSPENDED, true, "being suspended"},
      {static_cast<State>(9), true, "in an unknown state"},
      {BaseContinuation::EMPTY, true, "being re-scheduled"},
  };
  for (const Case& c : cases) {
    // A queue that is EMPTY never leaves that state, so each row needs its own.
    FakeQueue queue("q", 1, 0);
    queue.setRunningState(c.state);
    EXPECT_EQ(c.text, queue.whySlow(c.detailed)) << static_cast<int>(c.state) << " " << c.detailed;
  }
}

TEST(SchedulableQueueTest, WhySlowFollowsTheWaitChain) {
  FakeQueue waiter("waiter", 7, 0);
  FakeQueue a("A", 2, 0);
  FakeQueue b("B", 0, 0);
  waiter.setRunningState(BaseContinuation::BLOCKED);
  a.setRunningState(BaseContinuation::BLOCKED);
  {
    // Fills the registry by hand, under the mutex that guards it, to build the chain waiter, A, B
    // without any real blocked sender.
    com::veloq::AutoMutex held(&SchedulableQueue::queueWaitingOnMutex);
    SchedulableQueue::queueWaitingOn.emplace(&waiter, &a);
    SchedulableQueue::queueWaitingOn.emplace(&a, &b);
  }
  // B has id 0: no id part.
  EXPECT_EQ("blocked waiting on A (id=2) which is blocked waiting on B which is running", waiter.whySlow(true));
  EXPECT_EQ("blocked waiting on B which is running", a.whySlow(true));
  {
    com::veloq::AutoMutex held(&SchedulableQueue::queueWaitingOnMutex);
    // The map holds plain pointers, so the entries must go before the queues leave scope. Other
    // tests also expect to find it empty.
    SchedulableQueue::queueWaitingOn.erase(&waiter);
    SchedulableQueue::queueWaitingOn.erase(&a);
  }
}

TEST(SchedulableQueueTest, BlockedProducersAreReportedAtMostOnceInFiveSeconds) {
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  FakeQueue queue("busy", 4, 1);
  // Five calls in quick succession give one line. The limit is kept per queue, so the first call
  // on the other queue below is logged at once.
  for (int i = 0; i < 5; ++i) queue.logWhyBlocking(3);
  FakeQueue other("other", 5, 1);
  other.logWhyBlocking(1);
  auto lines = log.linesAt(logging::LoggingService::INFO);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Blocked adding 3 events to context busy (id=4)'s queue; context is running", lines[0]);
  EXPECT_EQ("Blocked adding 1 events to context other (id=5)'s queue; context is running", lines[1]);
}

TEST(SchedulableQueueTest, ContentsListEachWaitingExecutor) {
  FakeQueue queue("contents", 1, 0);
  std::atomic<int> destroyed{0};
  {
    com::veloq::AutoMutex held(&queue.getQueue());
    queue.addToQueueLocked(new CountedExecutor(&destroyed), false, nullptr, false, nullptr);
    queue.addToQueueLocked(new CountedDistExecutor(&destroyed), false, nullptr, false, nullptr);
  }
  std::ostringstream out;
  queue.queueContentsToString(out);
  EXPECT_EQ("\t[0]: CountedExecutor\n\t[1]: CountedDistExecutor\n\n", out.str());
  // destroyed was declared after queue and goes away first, so the executors that point to it must
  // be gone before the test ends.
  queue.drop();
  queue.drop();
}

// VQ_CPUS gives the count when it is a whole number from 1 to INT_MAX; any
// other value falls back to the CPUs (or 4) and is said once, naming the
// bound when it is a number past it.
TEST(SchedulableQueueTest, WorkerCountFollowsTheVqCpusRuleAndWarnsOfAValueItDoesNotTake) {
  struct Case {
    const char* vqCpus;
    int cpus;
    long expected;
    const char* reason;
    const char* warning;  // after "Ignoring VQ_CPUS=<value>: "
  };
  const char* const notPositive = "not a positive integer";
  const char* const pastBound = "past its bound of 2147483647";
  // An unset variable falls back silently, whereas an empty one is a bad value and is warned of.
  // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit integer can hold,
  // so a number that overflows while being read must still be reported as past the bound.
  const Case cases[] = {
      {"8", 2, 8, "overridden by VQ_CPUS", nullptr},
      {"2147483647", 2, INT_MAX, "overridden by VQ_CPUS", nullptr},
      {"0", 6, 6, "determined from hardware", notPositive},
      {"-1", 6, 6, "determined from hardware", notPositive},
      {"many", 6, 6, "determined from hardware", notPositive},
      {"3x", 6, 6, "determined from hardware", notPositive},
      {"", 6, 6, "determined from hardware", notPositive},
      {nullptr, 6, 6, "determined from hardware", nullptr},
      // Beyond int it would be truncated to a target that starts no worker.
      {"2147483648", 6, 6, "determined from hardware", pastBound},
      {"4294967297", 6, 6, "determined from hardware", pastBound},
      {"9223372036854775807", 6, 6, "determined from hardware", pastBound},
      {"18446744073709551616", 6, 6, "determined from hardware", pastBound},
      {nullptr, 0, 4, "unable to determine number of cores", nullptr},
      {"x", -1, 4, "unable to determine number of cores", notPositive},
  };
  testsupport::RecordingTree recording;
  logging::TreeLoggingService* const previous = transport::logger;
  // Warnings go to the recording tree for the length of the table, and the previous logger is put
  // back afterwards.
  transport::logger = &recording.tree;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vqCpus != nullptr ? c.vqCpus : "unset");
    recording.clear();
    // Sets or unsets the variable for this row only.
    testsupport::ScopedEnvironmentVariable cpus("VQ_CPUS", c.vqCpus != nullptr ? std::optional<std::string>(c.vqCpus)
                                                                               : std::nullopt);
    const char* reason = nullptr;
    EXPECT_EQ(c.expected, SchedulableQueue::workerCount(c.cpus, &reason));
    EXPECT_STREQ(c.reason, reason);
    const std::vector<std::string> warned = recording.linesAt(logging::LoggingService::WARN);
    if (c.warning == nullptr) {
      // The message is evaluated only when the check fails, so front() is never called on an empty
      // list.
      EXPECT_TRUE(warned.empty()) << warned.front();
    } else {
      ASSERT_EQ(warned.size(), 1u);
      // For the row "0" with 6 CPUs this is "Ignoring VQ_CPUS=0: not a positive integer; using 6".
      EXPECT_EQ(warned.front(), std::string("Ignoring VQ_CPUS=") + c.vqCpus + ": " + c.warning + "; using " +
                                    std::to_string(c.expected));
    }
  }
  transport::logger = previous;
}

TEST(SchedulableQueueTest, StartingTwiceKeepsOneScheduler) {
  startScheduler();
  SchedulableQueue::Scheduler* first = SchedulableQueue::zavuvivivuScheduler;
  ASSERT_NE(nullptr, first);
  startScheduler();
  EXPECT_EQ(first, SchedulableQueue::zavuvivivuScheduler);
}

TEST(SchedulableQueueTest, WorkArrivingOnAnIdleQueueSchedulesItOnce) {
  startScheduler();
  RunCountingQueue queue("idle", 1);
  std::atomic<int> destroyed{0};
  {
    // runOneJob needs the same mutex, so no worker can take the queue before this block ends. The
    // states read here are therefore stable, and both executors are there for the one run.
    com::veloq::AutoMutex held(&queue.getQueue());
    EXPECT_EQ(BaseContinuation::IDLE, queue.runState());
    queue.addToQueueLocked(new CountedExecutor(&destroyed), false, nullptr, false, nullptr);
    EXPECT_EQ(BaseContinuation::RUNNABLE, queue.runState());
    EXPECT_TRUE(queue.isScheduled());
    EXPECT_EQ(1u, queue.counter.load());
    // Already runnable: a second executor asks for no second run.
    queue.addToQueueLocked(new CountedExecutor(&destroyed), false, nullptr, false, nullptr);
  }
  queue.ran.wait();
  EXPECT_EQ(1, queue.runs.load());
  // The run releases its executors before it posts ran, so no further waiting is needed.
  EXPECT_EQ(2, destroyed.load());
  EXPECT_EQ(0u, queue.counter.load());
}

TEST(SchedulableQueueTest, AWorkerRunsTheQueueHandedBackOnTheSameThread) {
  startScheduler();
  RunCountingQueue first("first", 1);
  RunCountingQueue second("second", 2);
  // Set before first gets any work, because runOneJob reads next without a lock.
  first.next = SchedulableQueue::QueueRef(&second, "test");
  {
    com::veloq::AutoMutex held(&second.getQueue());
    // RUNNABLE without a scheduling request, as a context left blocked on it.
    second.setRunningStateLocked(BaseContinuation::RUNNABLE, held);
  }
  std::atomic<int> destroyed{0};
  {
    com::veloq::AutoMutex held(&first.getQueue());
    first.addToQueueLocked(new CountedExecutor(&destroyed), false, nullptr, false, nullptr);
  }
  first.ran.wait();
  // Nothing asked the scheduler to run second, so this returns only if the worker went on to the
  // queue that first handed back.
  second.ran.wait();
  EXPECT_EQ(1, second.runs.load());
  EXPECT_EQ(first.runThread, second.runThread);
}

TEST(SchedulableQueueTest, DeferredRequestsArePostedInGroupsOrWhenTheJobEnds) {
  startScheduler();
  RunCountingQueue sender("sender", 1);
  RunCountingQueue targets[6] = {{"t0", 10}, {"t1", 11}, {"t2", 12}, {"t3", 13}, {"t4", 14}, {"t5", 15}};
  std::atomic<int> destroyed{0};
  auto offer = [&](RunCountingQueue& target) {
    // Given a sender and true, the request to run the target is held in the sender's pending jobs
    // instead of going straight to the scheduler.
    com::veloq::AutoMutex held(&target.getQueue());
    target.addToQueueLocked(new CountedExecutor(&destroyed), false, &sender, true, nullptr);
  };
  for (int i = 0; i < 3; ++i) offer(targets[i]);
  EXPECT_EQ(3u, sender.getPendingJobs().held());
  // The target already has its executor, but no worker knows of it while the request is held.
  EXPECT_EQ(0, targets[0].runs.load());
  offer(targets[3]);  // the fourth posts all four
  EXPECT_EQ(0u, sender.getPendingJobs().held());
  // held() falls back to 0 with a flush, while deferrals() keeps the running total.
  EXPECT_EQ(4u, sender.getPendingJobs().deferrals());
  // Posting wakes nobody; a paused job lets an idle worker take them.
  sender.postIfNeeded(false);
  for (int i = 0; i < 4; ++i) targets[i].ran.wait();
  offer(targets[4]);
  offer(targets[5]);
  // The earlier flush set the limit anew from the deferral count. It has to be above 2 here for
  // both requests to stay held.
  EXPECT_EQ(2u, sender.getPendingJobs().held());
  sender.postIfNeeded(true);  // the job ends: the rest goes too
  EXPECT_EQ(0u, sender.getPendingJobs().held());
  targets[4].ran.wait();
  targets[5].ran.wait();
  EXPECT_EQ(6, destroyed.load());
}

TEST(SchedulableQueueTest, AFlushSetsTheLimitFromTheDeferralCount) {
  SchedulableQueue::PendingJobs pending;
  EXPECT_EQ(4u, pending.limit());
  pending.flush();
  // The limit can never drop to 0, even after a flush with nothing held.
  EXPECT_EQ(1u, pending.limit());  // no deferral yet: clamped up to 1
}

TEST(SchedulableQueueTest, OverloadRatioIsClampedBetweenTwoAndThirty) {
  struct Case {
    uint64_t sample;
    float ratio;
  };
  // No context holds work here: (10 x sample) / 102 within [2, 30].
  const Case cases[] = {{0, 2.0f}, {10, 2.0f}, {51, 5.0f}, {102, 10.0f}, {306, 30.0f}, {1000000, 30.0f}};
  uint64_t saved = SchedulableQueue::cumulativeQueueSizeSample.load();
  for (const Case& c : cases) {
    SchedulableQueue::cumulativeQueueSizeSample.store(c.sample);
    // A sample of 51 gives 510 / 102 = 5. A sample of 10 gives about 0.98 and is raised to 2, and
    // 1000000 gives about 9804 times 10 and is cut to 30.
    EXPECT_FLOAT_EQ(c.ratio, SchedulableQueue::getOverloadRatio()) << c.sample;
  }
  SchedulableQueue::cumulativeQueueSizeSample.store(saved);
}

TEST(SchedulableQueueTest, PreemptPassesTheReadLockOnAndMarksTheQueueScheduled) {
  RunCountingQueue queue("preempted", 1);
  com::veloq::MultiReaderSingleWriter lock("test");
  lock.readLock(false, false);
  {
    // Takes over the read lock acquired above instead of acquiring another, and would normally
    // release it at the end of the block.
    com::veloq::AutoReaderWriter guard(lock, com::veloq::AutoReaderWriter::kRead);
    EXPECT_FALSE(queue.isScheduled());
    queue.preempt(guard);
    EXPECT_TRUE(queue.isScheduled());
  }
  // The guard did not give the read lock back: a writer cannot get in.
  EXPECT_FALSE(lock.tryWrite());
  // One unlock is enough to let a writer in, so just one read hold existed all along, and preempt
  // left it to the caller.
  lock.readUnlock();
  EXPECT_TRUE(lock.tryWrite());
  lock.writeUnlock();
}

TEST(SchedulableQueueTest, ObserversAreToldOfTheNextRemoval) {
  FakeQueue queue("observed", 1, 0);
  struct Flag : com::veloq::Observable::Observer {
    int told = 0;
    void notify() override { ++told; }
  } flag;
  EXPECT_TRUE(queue.addListener(&flag));
  EXPECT_FALSE(queue.addListener(&flag));  // no duplicates
  std::atomic<int> destroyed{0};
  {
    com::veloq::AutoMutex held(&queue.getQueue());
    queue.addToQueueLocked(new CountedExecutor(&destroyed), false, nullptr, false, nullptr);
  }
  queue.drop();
  // The observer is told before drop() returns, on the same thread, so a plain int is enough.
  EXPECT_EQ(1, flag.told);
  EXPECT_FALSE(queue.removeListener(&flag));  // told once, then forgotten
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
