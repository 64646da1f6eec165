#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "platform/Platform.h"
#include "testsupport/FakeQueue.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/Semaphore.h"
#include "threads/tests/BlockedThread.h"

namespace com::veloq::zavuvivivu {
namespace {

// The clock and the scheduler's backlog as a test sets them.
double fakeNow = 0;
double fakeClock() { return fakeNow; }
bool backlogged = true;
bool fakeBacklog() { return backlogged; }

// Puts the time-slice checks on the fake clock and a fixed reschedule
// multiplier; restores everything afterwards. Only the reschedule fields
// of the tuning parameters are touched: the scheduler's workers read the
// spin fields while the test runs.
class TimeSliceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedClock_ = Context::timeSource;
    savedBacklog_ = Context::schedulerBacklogged;
    savedRescheduleAuto_ = Platform::tuningParameters.rescheduleMultiplierAuto;
    savedRescheduleMultiplier_ = Platform::tuningParameters.rescheduleMultiplier;
    savedPower_ = Context::rescheduleQuantaPower.load();
    savedBase_ = Context::long_running_base;
    Context::timeSource = &fakeClock;
    Context::schedulerBacklogged = &fakeBacklog;
    Platform::tuningParameters.rescheduleMultiplierAuto = false;
    Platform::tuningParameters.rescheduleMultiplier = 30;
    Context::rescheduleQuantaPower.store(1);
    fakeNow = 1000;
    backlogged = true;
  }
  void TearDown() override {
    Context::timeSource = savedClock_;
    Context::schedulerBacklogged = savedBacklog_;
    Platform::tuningParameters.rescheduleMultiplierAuto = savedRescheduleAuto_;
    Platform::tuningParameters.rescheduleMultiplier = savedRescheduleMultiplier_;
    Context::rescheduleQuantaPower.store(savedPower_);
    Context::long_running_base = savedBase_;
  }

  Context context{"slice"};

  // A receiver fed by the context is held, still held after within seconds
  // of checks and posted once past seconds have gone.
  void expectHeldOutputPostedAfter(double within, double past, const char* limit);

 private:
  Context::TimeSource savedClock_;
  bool (*savedBacklog_)();
  bool savedRescheduleAuto_;
  float savedRescheduleMultiplier_;
  unsigned savedPower_;
  double savedBase_;
};

// An output receiver's queue: a run takes everything queued, notes how
// much and on which thread, and posts `ran`.
class OutputQueue : public SchedulableQueue {
 public:
  OutputQueue() : SchedulableQueue(nullptr, 0, nullptr, SchedulableQueue::deadQueueEventReceivers) {
    setScheduled(false);
  }
  ~OutputQueue() override { waitForReferences(); }
  const std::string& getName() const override { return name_; }
  uint64_t getId() const override { return 0; }
  int desiredExecutor() override { return 0; }
  bool takesWholeBatches() override { return true; }
  QueueRef runOneJob() override {
    uint64_t n = 0;
    {
      AutoMutex held(&getQueue());
      Executor* executors[64];
      while (getQueue().size() != 0) {
        unsigned long k = 64;
        getQueue().removeBatchLocked(held, executors, k);
        for (unsigned long i = 0; i < k; ++i) executors[i]->decrExecRefCount();
        n += k;
      }
      setRunningStateLocked(BaseContinuation::IDLE, held);
    }
    {
      std::lock_guard<std::mutex> hold(mutex);
      taken.push_back(n);
      threads.push_back(std::this_thread::get_id());
    }
    ran.post();
    return {};
  }

  std::mutex mutex;
  std::vector<uint64_t> taken;
  std::vector<std::thread::id> threads;
  Semaphore ran{0};

 private:
  std::string name_ = "output";
};

// Sends n executors to an output queue, as a channel send does (with the
// check of the time slice that posts deferred requests every 32 sends),
// and notes the thread it ran on.
class SendingJob : public NotPersistentExecutor {
 public:
  SendingJob(OutputQueue& target, int n, std::atomic<int>& destroyed, std::thread::id& ranOn)
      : target_(target), n_(n), destroyed_(destroyed), ranOn_(ranOn) {}
  ExecResult execute(Context* context) override {
    ranOn_ = std::this_thread::get_id();
    const SchedulableQueue::Position where;
    for (int i = 0; i < n_; ++i) {
      target_.injectFrom(context, new testsupport::CountedExecutor(&destroyed_), where, true, true, false, 0);
      if (i % 32 == 31) context->postIfNeeded(true);
    }
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "sending job"; }

 private:
  OutputQueue& target_;
  int n_;
  std::atomic<int>& destroyed_;
  std::thread::id& ranOn_;
};

void TimeSliceTest::expectHeldOutputPostedAfter(double within, double past, const char* limit) {
  OutputQueue out;
  std::atomic<int> destroyed{0};
  const SchedulableQueue::Position where;
  out.injectFrom(&context, new testsupport::CountedExecutor(&destroyed), where, true, true, false, 0);
  ASSERT_EQ(1u, context.getPendingJobs().heldOutputs());
  context.startRescheduleChecks();
  context.needsReschedule(nullptr);  // the first check that sees it held
  fakeNow += within;
  context.needsReschedule(nullptr);
  EXPECT_EQ(1u, context.getPendingJobs().heldOutputs()) << "within the " << limit;
  fakeNow += past - within;
  context.needsReschedule(nullptr);
  const size_t held = context.getPendingJobs().heldOutputs();
  EXPECT_EQ(0u, held) << "past the " << limit;
  if (held != 0) context.postHeldOutputs();  // the queue must run before it goes
  out.ran.wait();
  EXPECT_EQ(1, destroyed.load());
}

TEST_F(TimeSliceTest, AReceiverHeldByALongBatchIsPostedOnceItHasWaitedAMillisecond) {
  expectHeldOutputPostedAfter(0.0009, 0.0011, "millisecond");
}

TEST_F(TimeSliceTest, AReceiverHeldWhileAWorkerIsFreeIsPostedOnceItHasWaitedAQuarterMillisecond) {
  backlogged = false;
  expectHeldOutputPostedAfter(0.0002, 0.0003, "quarter millisecond");
}

TEST_F(TimeSliceTest, TheFirstCheckOfARunNeverYieldsAndTheQuantumIsOnePointOneMilliseconds) {
  context.startRescheduleChecks();
  fakeNow = 1000;
  EXPECT_FALSE(context.needsReschedule(nullptr)) << "first check";
  fakeNow += 0.00109;
  EXPECT_FALSE(context.needsReschedule(nullptr)) << "within 1.1^1 ms";
  fakeNow += 0.00002;
  EXPECT_TRUE(context.needsReschedule(nullptr)) << "past 1.1 ms";
  EXPECT_EQ(2u, Context::rescheduleQuantaPower.load());

  // Nobody waits for a worker: no reason to give way.
  context.startRescheduleChecks();
  EXPECT_FALSE(context.needsReschedule(nullptr));
  backlogged = false;
  fakeNow += 1;
  EXPECT_FALSE(context.needsReschedule(nullptr));
  EXPECT_EQ(2u, Context::rescheduleQuantaPower.load());
}

TEST_F(TimeSliceTest, ThePowerOfTheQuantumStopsAtFortyNine) {
  Context::rescheduleQuantaPower.store(47);
  context.startRescheduleChecks();
  EXPECT_FALSE(context.needsReschedule(nullptr));
  const double quantum49 = std::pow(1.1, 49) * 0.001;
  for (int i = 0; i < 5; ++i) {
    fakeNow += quantum49 + 1;
    EXPECT_TRUE(context.needsReschedule(nullptr));
  }
  EXPECT_EQ(49u, Context::rescheduleQuantaPower.load());
}

TEST_F(TimeSliceTest, TheCheckMaskFollowsTheCostOfReadingTheClock) {
  // With a clock that reads the same twice, one read costs 3e-8 s; at R 30
  // the cost weighs 9e-7 s against the time between checks.
  context.startRescheduleChecks();
  EXPECT_EQ(255u, context.getRescheduleCheckMask());
  EXPECT_FALSE(context.needsReschedule(nullptr));
  fakeNow += 1e-7;  // checks come faster than the clock is worth
  context.needsReschedule(nullptr);
  EXPECT_EQ(511u, context.getRescheduleCheckMask());
  fakeNow += 2e-6;  // in between: unchanged
  context.needsReschedule(nullptr);
  EXPECT_EQ(511u, context.getRescheduleCheckMask());
  for (uint32_t expected : {255u, 127u, 63u, 31u, 15u, 15u}) {
    fakeNow += 1e-3;  // checks far apart: check more often, down to 15
    context.needsReschedule(nullptr);
    EXPECT_EQ(expected, context.getRescheduleCheckMask());
  }
}

TEST_F(TimeSliceTest, ALongRunningExecutorIsReportedAfterTheBaseThenEachDoubling) {
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  Context::long_running_base = 60;
  fakeNow = 5000;
  context.check_long_running(nullptr, fakeNow);  // starts the timing
  for (double at : {59.0, 60.0, 61.0, 100.0, 121.0, 200.0, 241.0, 250.0}) context.check_long_running(nullptr, 5000 + at);
  std::vector<std::string> warned = log.linesAt(logging::LoggingService::WARN);
  ASSERT_EQ(3u, warned.size());
  for (int i = 0; i < 3; ++i) {
    const std::string limit = std::to_string(60 << i);
    EXPECT_NE(std::string::npos,
              warned[i].find("Monitor '' in context 'slice' has been processing a single event for over " + limit +
                             " seconds"))
        << warned[i];
  }
}

// Records the order of the jobs and how much of its batch was left when
// each ran.
class RecordingJob : public NotPersistentExecutor {
 public:
  RecordingJob(std::vector<int>& order, std::vector<uint64_t>& remaining, int n)
      : order_(order), remaining_(remaining), n_(n) {}
  ExecResult execute(Context* context) override {
    order_.push_back(n_);
    remaining_.push_back(context->getRemainingInBatch());
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "recording job"; }

 private:
  std::vector<int>& order_;
  std::vector<uint64_t>& remaining_;
  int n_;
};

// Holds the context until the test lets it go.
class GateJob : public NotPersistentExecutor {
 public:
  GateJob(Semaphore& entered, Semaphore& open) : entered_(entered), open_(open) {}
  ExecResult execute(Context*) override {
    entered_.post();
    open_.wait();
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "gate job"; }

 private:
  Semaphore& entered_;
  Semaphore& open_;
};

TEST(ContextRunningTest, ExecutorsAreTakenAtMostOneThousandAndTwentyFourAtATime) {
  Context context("batches");
  Semaphore entered(0), open(0);
  std::vector<int> order;
  std::vector<uint64_t> remaining;
  context.enqueue(new GateJob(entered, open));
  entered.wait();
  const int n = 2500;
  for (int i = 0; i < n; ++i) context.enqueue(new RecordingJob(order, remaining, i));
  open.post();
  Context::flushAllQueues();
  ASSERT_EQ(static_cast<size_t>(n), order.size());
  for (int i = 0; i < n; ++i) ASSERT_EQ(i, order[i]);
  // Batches of 1024, 1024 and the rest (with the flush's marker when it
  // was queued before the last batch was taken); the queue's count taken
  // off once per batch comes back to nothing.
  EXPECT_EQ(1024u, remaining[0]);
  EXPECT_EQ(1u, remaining[1023]);
  EXPECT_EQ(1024u, remaining[1024]);
  EXPECT_GE(remaining[2048], static_cast<uint64_t>(n - 2048));
  EXPECT_LE(remaining[2048], static_cast<uint64_t>(n - 2048 + 1));
  EXPECT_EQ(0u, context.getRemainingInBatch());
  EXPECT_EQ(0u, context.getQueuedCounter()->load());
  EXPECT_EQ(BaseContinuation::IDLE, context.getRunningState());
}

TEST(ContextRunningTest, TheReceiverARunFedTakesAllOfItOnTheContextsThreadWhenTheRunEnds) {
  Context context("feeding");
  OutputQueue out;
  std::atomic<int> destroyed{0};
  std::thread::id ranOn;
  context.enqueue(new SendingJob(out, 300, destroyed, ranOn));
  out.ran.wait();
  Context::flushAllQueues();
  std::lock_guard<std::mutex> hold(out.mutex);
  EXPECT_EQ(out.taken, std::vector<uint64_t>{300});
  ASSERT_EQ(1u, out.threads.size());
  EXPECT_EQ(ranOn, out.threads[0]) << "no other worker was woken for the delivery";
  EXPECT_EQ(300, destroyed.load());
}

// Stages n executors for an output queue, as a channel send does, in two
// halves: after the first it posts `staged` and waits for `open`.
class StagingJob : public NotPersistentExecutor {
 public:
  StagingJob(OutputQueue& target, int n, std::atomic<int>& destroyed, Semaphore& staged, Semaphore& open)
      : target_(target), n_(n), destroyed_(destroyed), staged_(staged), open_(open) {}
  ExecResult execute(Context* context) override {
    for (int i = 0; i < n_; ++i) {
      if (i == n_ / 2) {
        staged_.post();
        open_.wait();
      }
      auto* executor = new testsupport::CountedExecutor(&destroyed_);
      if (!context->stageSendTo(&target_, executor)) {
        target_.injectFrom(context, executor, SchedulableQueue::Position(), true, true, false, 0);
      }
    }
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "staging job"; }

 private:
  OutputQueue& target_;
  int n_;
  std::atomic<int>& destroyed_;
  Semaphore& staged_;
  Semaphore& open_;
};

// A worker that takes the context's job while another worker runs it finds
// it busy and leaves: what the running worker's sends staged and holds
// stays that worker's, to hand over when its run ends, so the receiver gets
// the whole run at once. Handing it over from the other worker would race
// with the running worker's sends, and one executor staged meanwhile could
// be dropped from its lane without a trace.
TEST(ContextRunningTest, AWorkerThatFindsTheContextBusyLeavesWhatTheRunningWorkerStaged) {
  Context context("busy");
  OutputQueue out;
  std::atomic<int> destroyed{0};
  Semaphore staged(0), open(0);
  context.enqueue(new StagingJob(out, 20, destroyed, staged, open));
  staged.wait();
  context.runJob();  // as a second worker that was handed the context's job
  EXPECT_EQ(0u, out.qSize() + static_cast<uint64_t>(destroyed.load()))
      << "the staged executors stay with the running worker";
  open.post();
  out.ran.wait();
  Context::flushAllQueues();
  std::lock_guard<std::mutex> hold(out.mutex);
  EXPECT_EQ(out.taken, std::vector<uint64_t>{20}) << "the receiver takes the run's sends at once";
  EXPECT_EQ(20, destroyed.load());
}

// Stages sends in a loop until told to stop.
class EndlessStagingJob : public NotPersistentExecutor {
 public:
  EndlessStagingJob(OutputQueue& target, std::atomic<int>& destroyed, std::atomic<bool>& stop,
                    std::atomic<int>& sent, Semaphore& started)
      : target_(target), destroyed_(destroyed), stop_(stop), sent_(sent), started_(started) {}
  ExecResult execute(Context* context) override {
    started_.post();
    while (!stop_.load()) {
      auto* executor = new testsupport::CountedExecutor(&destroyed_);
      if (!context->stageSendTo(&target_, executor)) {
        target_.injectFrom(context, executor, SchedulableQueue::Position(), true, true, false, 0);
      }
      sent_.fetch_add(1);
    }
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "endless staging job"; }

 private:
  OutputQueue& target_;
  std::atomic<int>& destroyed_;
  std::atomic<bool>& stop_;
  std::atomic<int>& sent_;
  Semaphore& started_;
};

// The same with many workers handed the context's job again and again while
// its run sends: every executor sent reaches the receiver.
TEST(ContextRunningTest, NoSendIsLostWhileOtherWorkersFindTheContextBusy) {
  Context context("busy sends");
  OutputQueue out;
  std::atomic<int> destroyed{0};
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  Semaphore started(0);
  context.enqueue(new EndlessStagingJob(out, destroyed, stop, sent, started));
  started.wait();
  std::vector<std::thread> workers;
  std::atomic<int> tries{0};
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (tries.fetch_add(1) < 300000) context.runJob();
    });
  }
  for (std::thread& worker : workers) worker.join();
  stop.store(true);
  Context::flushAllQueues();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (destroyed.load() < sent.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(sent.load(), destroyed.load()) << "every send reached the receiver, which released it";
}

// Stages one send to an output queue and queues a RecordingJob on its own
// context, so that the run hands over between two batches; before it
// returns it notes its thread, posts `staged`, waits for `open` and posts
// `staged` again.
class StageAndQueueJob : public NotPersistentExecutor {
 public:
  StageAndQueueJob(OutputQueue& target, std::atomic<int>& destroyed, std::vector<int>& order,
                   std::vector<uint64_t>& remaining, Semaphore& staged, Semaphore& open, pid_t& thread)
      : target_(target),
        destroyed_(destroyed),
        order_(order),
        remaining_(remaining),
        staged_(staged),
        open_(open),
        thread_(thread) {}
  ExecResult execute(Context* context) override {
    auto* executor = new testsupport::CountedExecutor(&destroyed_);
    EXPECT_TRUE(context->stageSendTo(&target_, executor));
    context->enqueue(new RecordingJob(order_, remaining_, 2));
    thread_ = testing_blocked::currentTid();
    staged_.post();
    open_.wait();
    staged_.post();
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "stage and queue job"; }

 private:
  OutputQueue& target_;
  std::atomic<int>& destroyed_;
  std::vector<int>& order_;
  std::vector<uint64_t>& remaining_;
  Semaphore& staged_;
  Semaphore& open_;
  pid_t& thread_;
};

// A context hands its staged sends over between two batches without its own
// queue's lock: handing over takes the receiver's queue lock, which a
// receiver being released holds while its delivery (into a chain that
// injects into this context, so waiting for this context's lock) ends.
// Here the test holds the receiver's lock through the hand-over: once the
// context's thread waits for it, the context's lock must be free.
TEST(ContextRunningTest, AHandOverBetweenBatchesLeavesTheContextsQueueLockFree) {
  Context context("hands over");
  OutputQueue out;
  std::atomic<int> destroyed{0};
  std::vector<int> order;
  std::vector<uint64_t> remaining;
  Semaphore staged(0), open(0);
  pid_t thread = 0;
  context.enqueue(new StageAndQueueJob(out, destroyed, order, remaining, staged, open, thread));
  staged.wait();
  bool contextLockFree = false;
  {
    AutoMutex receiverHeld(&out.getQueue());
    open.post();
    staged.wait();  // the context's thread runs on from here
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!contextLockFree && std::chrono::steady_clock::now() < deadline) {
      if (testing_blocked::schedulerState(thread) == 'S' && context.getQueue().tryLock()) {
        context.getQueue().unlock();
        contextLockFree = true;
      } else {
        std::this_thread::yield();
      }
    }
  }
  EXPECT_TRUE(contextLockFree) << "the context held its queue's lock while it waited for the receiver's";
  out.ran.wait();
  Context::flushAllQueues();
  EXPECT_EQ(1, destroyed.load());
  EXPECT_EQ(order, std::vector<int>{2}) << "the second batch ran after the hand-over";
}

// Routes its jobs, then throws.
class RoutingThrower : public NotPersistentExecutor {
 public:
  explicit RoutingThrower(Executor* routed) : routed_(routed) {}
  ExecResult execute(Context* context) override {
    context->injectFastTrackEvent(routed_);
    context->addFinishedListener(5);
    delete this;
    throw std::runtime_error("failed half way");
  }
  void toString(StringBuffer& out) override { out << "routing thrower"; }

 private:
  Executor* routed_;
};

// Whether the finished-listener mark of the failed unit was still there.
class MarkProbe : public NotPersistentExecutor {
 public:
  MarkProbe(std::vector<int>& order, bool& marked) : order_(order), marked_(marked) {}
  ExecResult execute(Context* context) override {
    order_.push_back(99);
    marked_ = context->isFinishedListener(5);
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "mark probe"; }

 private:
  std::vector<int>& order_;
  bool& marked_;
};

TEST(ContextRunningTest, AFailedExecutorsRoutedEventsRunAndItsUnitEndsBeforeTheNextExecutor) {
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  Context context("failing unit");
  std::vector<int> order;
  std::vector<uint64_t> remaining;
  bool marked = true;
  context.enqueue(new RoutingThrower(new RecordingJob(order, remaining, 1)));
  context.enqueue(new MarkProbe(order, marked));
  Context::flushAllQueues();
  EXPECT_EQ((std::vector<int>{1, 99}), order);
  EXPECT_FALSE(marked) << "the failed unit ended like any other";
  EXPECT_TRUE(log.has("Caught unexpected std::exception processing an event/request: failed half way"));
}

// Suspends; its resumption throws.
class ThrowingResume : public Continuation<Executor*> {
 public:
  explicit ThrowingResume(int& destroyed) : destroyed_(destroyed) {}
  ~ThrowingResume() override { ++destroyed_; }
  Result resume(Context*) override { throw std::runtime_error("resumed badly"); }

 private:
  int& destroyed_;
};

class SuspendsIntoThrowingResume : public NotPersistentExecutor {
 public:
  explicit SuspendsIntoThrowingResume(int& destroyed) : destroyed_(destroyed) {}
  ExecResult execute(Context*) override {
    auto* suspended = new ThrowingResume(destroyed_);
    delete this;
    return static_cast<Continuation<Executor*>*>(suspended);
  }
  void toString(StringBuffer& out) override { out << "suspends"; }

 private:
  int& destroyed_;
};

TEST(ContextRunningTest, AContinuationThatThrowsWhenResumedIsFreedAndTheContextRunsOn) {
  testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
  Context context("throwing resume");
  int destroyed = 0;
  std::vector<int> order;
  std::vector<uint64_t> remaining;
  context.enqueue(new SuspendsIntoThrowingResume(destroyed));
  context.enqueue(new RecordingJob(order, remaining, 1));
  Context::flushAllQueues();
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ((std::vector<int>{1}), order);
  EXPECT_TRUE(log.has("Caught unexpected std::exception processing an event/request: resumed badly"));
}

// Looks at the call stack the batch holds while it runs, and at the
// context its thread says it runs.
class CallStackProbe : public NotPersistentExecutor {
 public:
  explicit CallStackProbe(std::vector<unsigned>& seen) : seen_(seen) {}
  ExecResult execute(Context* context) override {
    seen_.push_back(context->getCallStack() != nullptr ? 1 : 0);
    context->setCall(7);
    seen_.push_back(context->addCall(8));
    context->setCall(9);  // not on a stack in use
    seen_.push_back(context->getCallStack()->at(0));
    seen_.push_back(context->callFinished());
    context->allCallsFinished();
    seen_.push_back(context->callFinished());
    seen_.push_back(context->getProfilerState());
    seen_.push_back(ZavuvivivuImplementation::PerThread::getContext() == context ? 1 : 0);
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "call stack probe"; }

 private:
  std::vector<unsigned>& seen_;
};

TEST(ContextRunningTest, ARunningBatchHoldsACallStackThatTheRunReleases) {
  Context context("call stack");
  EXPECT_EQ(nullptr, context.getCallStack());
  EXPECT_EQ(0u, context.addCall(3)) << "nothing without a stack";
  std::vector<unsigned> seen;
  context.enqueue(new CallStackProbe(seen));
  Context::flushAllQueues();
  EXPECT_EQ((std::vector<unsigned>{1, 2, 7, 1, 0, 7, 1}), seen);
  EXPECT_EQ(nullptr, ZavuvivivuImplementation::PerThread::getContext());
  EXPECT_EQ(nullptr, context.getCallStack());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
