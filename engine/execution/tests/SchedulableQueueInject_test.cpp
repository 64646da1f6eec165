// Enqueueing from outside the contexts: tick quashing and pending ticks,
// blocking and growing enqueues, batches with their replay records, and
// draining, on real contexts run by the scheduler.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ReplayLogFile.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/ForceGC.h"
#include "execution/SchedulableQueue.h"
#include "execution/SnapshotNameStoreLocks.h"
#include "execution/WaitExecutor.h"
#include "logging/MultiReaderSingleWriter.h"
#include "testsupport/Eventually.h"
#include "testsupport/FunctionExecutor.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FunctionExecutor;
using testsupport::waitUntilIdle;

// A shared job with chosen flags that counts its runs and its destruction.
class FlaggedJob : public NotPersistentDistExecutor {
 public:
  FlaggedJob(bool avoidHop, bool ignoreIdle, std::atomic<int>& runs, std::atomic<int>& destroyed,
             std::thread::id* runner = nullptr)
      : avoidHop_(avoidHop), ignoreIdle_(ignoreIdle), runs_(runs), destroyed_(destroyed), runner_(runner) {}
  ~FlaggedJob() override { destroyed_.fetch_add(1); }
  ExecResult execute(Context*) override {
    if (runner_ != nullptr) *runner_ = std::this_thread::get_id();
    runs_.fetch_add(1);
    decrExecRefCount();
    return {};
  }
  void toString(StringBuffer& out) override { out << "flagged"; }
  bool canAvoidThreadHop() override { return avoidHop_; }
  bool canIgnoreIdle() override { return ignoreIdle_; }

 private:
  bool avoidHop_;
  bool ignoreIdle_;
  std::atomic<int>& runs_;
  std::atomic<int>& destroyed_;
  std::thread::id* runner_;
};

// Holds a context's worker until opened, so that its queue fills.
class Gate {
 public:
  void close(Context& context) {
    context.inject(new FunctionExecutor([this](Context*) {
                     entered_.post();
                     open_.wait();
                   }),
                   false);
    entered_.wait();
  }
  void open() { open_.post(); }

 private:
  Semaphore entered_{0};
  Semaphore open_{0};
};

// Runs something on the context and waits until it is idle again.
void settle(Context& context) {
  context.inject(new FunctionExecutor([](Context*) {}), false);
  waitUntilIdle(context);
}

double pendingTick(Context& context) {
  com::veloq::AutoMutex held(&context.getQueue());
  return context.getPendingTickTime();
}

// The context's time as seen by the next job it runs.
double timeSeen(Context& context) {
  std::atomic<double> seen{-1};
  testsupport::runOn(context, [&](Context* c) { seen.store(c->getTime()); });
  return seen.load();
}

// Fills the context's queue with jobs that do nothing, up to its maximum
// less leave.
void fill(Context& context, unsigned long leave = 0) {
  unsigned long room = context.getQueue().maximum() - leave - context.qSize();
  std::vector<Executor*> jobs;
  for (unsigned long i = 0; i < room; ++i) jobs.push_back(new FunctionExecutor([](Context*) {}));
  context.injectBatch(jobs.data(), jobs.size(), nullptr, nullptr);
  ASSERT_EQ(context.qSize(), context.getQueue().maximum() - leave);
}

TEST(SchedulableQueueInjectTest, IdleContextKeepsOnlyTheTimeOfATickNoTimerNeeds) {
  Context context("quash-idle");
  settle(context);
  EXPECT_TRUE(context.inject(new ClockTick(12.34), true));
  EXPECT_EQ(context.qSize(), 0u);
  EXPECT_EQ(pendingTick(context), 12.34);
  EXPECT_TRUE(context.inject(new ClockTick(12.4), true));
  EXPECT_EQ(pendingTick(context), 12.4);
  // The next job is preceded by a tick carrying the pending time.
  EXPECT_EQ(timeSeen(context), 12.4);
  EXPECT_EQ(pendingTick(context), 0);
}

TEST(SchedulableQueueInjectTest, FullQueueKeepsOnlyTheNewestTickAndNeverBlocksTheClock) {
  Context context("quash-full");
  Gate gate;
  gate.close(context);
  fill(context);
  unsigned long queued = context.qSize();
  EXPECT_TRUE(context.inject(new ClockTick(5), true));
  EXPECT_TRUE(context.inject(new ClockTick(6), true));
  EXPECT_EQ(context.qSize(), queued);
  EXPECT_EQ(pendingTick(context), 6);
  gate.open();
  EXPECT_EQ(timeSeen(context), 6);
}

TEST(SchedulableQueueInjectTest, TickAfterAPendingOneIsQueuedWithTheNewerTime) {
  Context context("quash-pending");
  Gate first;
  first.close(context);
  fill(context, 1);
  // The last job holds the context again once the queue is empty.
  Semaphore lastEntered(0);
  Semaphore lastOpen(0);
  context.inject(new FunctionExecutor([&](Context*) {
                   lastEntered.post();
                   lastOpen.wait();
                 }),
                 false);
  EXPECT_TRUE(context.inject(new ClockTick(5), true));
  EXPECT_EQ(pendingTick(context), 5);
  first.open();
  lastEntered.wait();
  // Busy with room: the pending time becomes the newer one, queued at once.
  EXPECT_TRUE(context.inject(new ClockTick(5.5), true));
  EXPECT_EQ(pendingTick(context), 0);
  EXPECT_EQ(context.qSize(), 1u);
  lastOpen.post();
  EXPECT_EQ(timeSeen(context), 5.5);
}

TEST(SchedulableQueueInjectTest, SetTimeTickIsAlwaysQueuedAfterThePendingTick) {
  Context context("set-time");
  settle(context);
  EXPECT_TRUE(context.inject(new ClockTick(7), true));
  EXPECT_EQ(pendingTick(context), 7);
  EXPECT_TRUE(context.inject(new ClockTick(3, true, true), true));
  EXPECT_EQ(pendingTick(context), 0);
  EXPECT_EQ(timeSeen(context), 3);
}

TEST(SchedulableQueueInjectTest, ReplayLogRecordsTicksOfTheMainContextAndDeliveredPendingTicks) {
  testsupport::ReplayLogFile log;
  Context main("replay-main");
  Context other("replay-other");
  Context* savedMain = Context::mainContext.exchange(&main);
  EXPECT_TRUE(main.inject(new ClockTick(20), true));
  EXPECT_TRUE(other.inject(new ClockTick(20), true));
  main.drainQueue();
  other.drainQueue();
  waitUntilIdle(other);
  EXPECT_TRUE(other.inject(new ClockTick(21), true));  // held back as pending
  EXPECT_EQ(timeSeen(other), 21);                      // delivered before the job
  Context::mainContext.store(savedMain);

  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].tag, "TIME");
  EXPECT_EQ(records[0].text, "20," + std::to_string(main.getContextId()));
  EXPECT_EQ(records[1].tag, "TIME");
  EXPECT_EQ(records[1].text, "21," + std::to_string(other.getContextId()));
}

TEST(SchedulableQueueInjectTest, IdleQueueRunsHopFreeJobsHereAndReleasesIdleInsensitiveOnes) {
  Context context("quash-flags");
  settle(context);
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  std::thread::id runner;
  EXPECT_FALSE(context.inject(new FlaggedJob(true, false, runs, destroyed, &runner), false));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(runner, std::this_thread::get_id());
  EXPECT_FALSE(context.injectPush(new FlaggedJob(false, true, runs, destroyed)));
  Context::flushDeadQueue();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(destroyed.load(), 2);
  // An ordinary job is queued and run by the context.
  EXPECT_TRUE(context.inject(new FlaggedJob(false, false, runs, destroyed), false));
  context.drainQueue();
  EXPECT_EQ(runs.load(), 2);
}

TEST(SchedulableQueueInjectTest, PushGrowsAFullQueuePastItsMaximum) {
  Context context("push");
  Gate gate;
  gate.close(context);
  fill(context);
  unsigned long maximum = context.getQueue().maximum();
  std::atomic<bool> ran{false};
  EXPECT_TRUE(context.injectPush(new FunctionExecutor([&](Context*) { ran.store(true); })));
  EXPECT_EQ(context.qSize(), maximum + 1);
  gate.open();
  context.drainQueue();
  EXPECT_TRUE(ran.load());
}

TEST(SchedulableQueueInjectTest, BlockedProducerFinishesOnceTheContextMakesRoom) {
  Context context("blocked");
  Gate gate;
  gate.close(context);
  unsigned long maximum = context.getQueue().maximum();
  std::atomic<unsigned long> runs{0};
  std::vector<Executor*> jobs;
  for (unsigned long i = 0; i < maximum + 5; ++i) {
    jobs.push_back(new FunctionExecutor([&](Context*) { runs.fetch_add(1); }));
  }
  std::atomic<bool> done{false};
  std::thread producer([&] {
    context.injectBatch(jobs.data(), jobs.size(), nullptr, nullptr);
    done.store(true);
  });
  // The producer cannot finish while the queue is full.
  while (context.qSize() < maximum) std::this_thread::yield();
  EXPECT_FALSE(done.load());
  gate.open();
  producer.join();
  context.drainQueue();
  EXPECT_EQ(runs.load(), maximum + 5);
  // A plain blocking inject waits for room the same way.
  Gate second;
  second.close(context);
  fill(context);
  std::thread single([&] { context.inject(new FunctionExecutor([&](Context*) { runs.fetch_add(1); }), false); });
  second.open();
  single.join();
  context.drainQueue();
  EXPECT_EQ(runs.load(), maximum + 5 + 1);
}

// An outside sender waits for room holding the read side of the event
// names, as the engine's input does; a writer of them (a snapshot) coming
// to wait has it put what it holds past the maximum, instead of waiting
// behind the whole backlog (here: a context that never makes room).
TEST(SchedulableQueueInjectTest, AWaitingOutsideSenderHandsItsEventsOverOnceTheEventNamesWriterWaits) {
  Context context("writer");
  Gate gate;
  gate.close(context);
  const unsigned long maximum = context.getQueue().maximum();
  std::atomic<unsigned long> runs{0};
  std::vector<Executor*> jobs;
  for (unsigned long i = 0; i < maximum + 5; ++i) {
    jobs.push_back(new FunctionExecutor([&](Context*) { runs.fetch_add(1); }));
  }
  MultiReaderSingleWriter& names = SnapshotNameStoreLocks::eventNamesLock();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    names.readLock(false, false);
    context.injectBatch(jobs.data(), jobs.size(), nullptr, nullptr);
    done.store(true);
    names.readUnlock();
  });
  while (context.qSize() < maximum) std::this_thread::yield();
  bool written = false;
  try {
    names.writeLock(30000);
    written = true;
    names.writeUnlock();
  } catch (const LockTimeoutException&) {
  }
  EXPECT_TRUE(written) << "the writer waited for room in the queue";
  EXPECT_TRUE(done.load());
  EXPECT_EQ(context.qSize(), maximum + 5);
  gate.open();
  sender.join();
  context.drainQueue();
  EXPECT_EQ(runs.load(), maximum + 5);
}

// The collection job a snapshot queues on every context goes into a full
// queue at once, also behind a pending tick that has no room either: the
// snapshot must not wait for the context to make room.
TEST(SchedulableQueueInjectTest, ASnapshotsCollectionJobNeverWaitsForRoom) {
  Context context("collection");
  Gate gate;
  gate.close(context);
  fill(context);
  EXPECT_TRUE(context.inject(new ClockTick(7), true));
  EXPECT_EQ(pendingTick(context), 7);
  const unsigned long queued = context.qSize();
  std::atomic<bool> done{false};
  std::thread snapshot([&] {
    context.inject(new MThread::ForceGC("", true), false);
    done.store(true);
  });
  EXPECT_TRUE(testsupport::eventually([&] { return done.load(); }));
  EXPECT_EQ(context.qSize(), queued + 2) << "the pending tick, then the job";
  gate.open();
  snapshot.join();
  context.drainQueue();
}

TEST(SchedulableQueueInjectTest, ShutdownRunsWaitMarkersOnTheInjectingThread) {
  Context context("shutdown");
  Gate gate;
  gate.close(context);
  const auto reached = std::make_shared<Semaphore>(0);
  SchedulableQueue::shutdownRequested.store(true);
  EXPECT_TRUE(context.inject(new WaitExecutor(reached), false));
  SchedulableQueue::shutdownRequested.store(false);
  EXPECT_TRUE(reached->trywait());
  gate.open();
}

TEST(SchedulableQueueInjectTest, DrainReturnsOnIdleAndOnDeadQueues) {
  Context idle("drain-idle");
  idle.drainQueue();  // the marker runs here
  Context dead("drain-dead");
  dead.setRunningState(BaseContinuation::EMPTY);
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  EXPECT_FALSE(dead.inject(new FlaggedJob(false, false, runs, destroyed), true));
  EXPECT_FALSE(dead.injectPush(new FlaggedJob(false, false, runs, destroyed)));
  dead.drainQueue();
  Context::flushDeadQueue();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(SchedulableQueueInjectTest, BatchFannedOutToSeveralQueuesIsRecordedOnce) {
  testsupport::ReplayLogFile log;
  Context a("fan-a");
  Context b("fan-b");
  const char* texts[] = {"E(1)", "E(2)", "E(3)"};
  Inputter inputter("ch", texts, 9, true);
  std::atomic<int> runs{0};
  for (Context* context : {&a, &b}) {
    std::vector<Executor*> jobs;
    for (int i = 0; i < 3; ++i) jobs.push_back(new FunctionExecutor([&](Context*) { runs.fetch_add(1); }));
    context->injectBatch(jobs.data(), jobs.size(), nullptr, &inputter);
  }
  inputter.flushPosts();
  a.drainQueue();
  b.drainQueue();
  EXPECT_EQ(runs.load(), 6);
  EXPECT_EQ(log.events(), (std::vector<std::string>{"9 \"ch\",E(1)", "9 \"ch\",E(2)", "9 \"ch\",E(3)"}));
}

TEST(SchedulableQueueInjectTest, InputterRecordsEachEventOnceInQueueingOrder) {
  const char* texts[] = {"A()", "B()", "C()", "D()"};
  const struct {
    const char* name;
    const char* channel;
    bool record;
    bool writer;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<std::string> written;
  } cases[] = {
      {"pieces", "ch", true, true, {{0, 2}, {0, 3}, {3, 4}}, {"A()", "B()", "C()", "D()"}},
      {"repeat", "ch", true, true, {{0, 4}, {0, 4}, {1, 2}}, {"A()", "B()", "C()", "D()"}},
      {"no channel", "", true, true, {{0, 4}}, {}},
      {"not recorded", "ch", false, true, {{0, 4}}, {}},
      {"no writer", "ch", true, false, {{0, 4}}, {}},
  };
  for (const auto& c : cases) {
    testsupport::ReplayLogFile log(c.writer);
    Inputter inputter(c.channel, texts, 4, c.record);
    for (auto [first, last] : c.ranges) inputter.enqueued(first, last);
    std::vector<std::string> expected;
    for (const std::string& text : c.written) expected.push_back("4 \"ch\"," + text);
    EXPECT_EQ(log.events(), expected) << c.name;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
