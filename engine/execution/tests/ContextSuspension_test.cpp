#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "execution/ContextContinuations.h"
#include "execution/Executor.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {
namespace {

// What ran, in order, from any thread.
class Journal {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> held(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> held(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Polls until the context's run state is state (or gives up after 10 s).
bool waitForState(Context& context, BaseContinuation::State state) {
  for (int i = 0; i < 10000; ++i) {
    if (context.getRunningState() == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class NamedJob : public NotPersistentExecutor {
 public:
  NamedJob(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  ExecResult execute(Context*) override {
    journal_.add(name_);
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "named job"; }

 private:
  Journal& journal_;
  std::string name_;
};

// Starts a stop-the-world writer and returns once it waits for the lock,
// so that the batch gives way right after this executor. The writer notes
// when it holds the engine, then lets it go.
class WriterTrigger : public NotPersistentExecutor {
 public:
  WriterTrigger(Journal& journal, std::string name, std::vector<std::thread>& writers)
      : journal_(journal), name_(std::move(name)), writers_(writers) {}
  ExecResult execute(Context*) override {
    journal_.add(name_);
    Journal& journal = journal_;
    writers_.emplace_back([&journal] {
      Context::RetryLockingFunctor lock("suspension test", true);
      lock(1000);
      journal.add("writer");
    });
    while (!Context::mrsw.writerPresent()) std::this_thread::yield();
    delete this;
    return {};
  }
  void toString(StringBuffer& out) override { out << "writer trigger"; }

 private:
  Journal& journal_;
  std::string name_;
  std::vector<std::thread>& writers_;
};

TEST(ContextSuspensionTest, ABatchThatGivesWayThreeTimesRunsEveryExecutorOnceInOrder) {
  Context context("three suspensions");
  Journal journal;
  std::vector<std::thread> writers;
  for (int i = 0; i < 7; ++i) {
    if (i % 2 == 1) {
      context.enqueue(new WriterTrigger(journal, std::to_string(i), writers));
    } else {
      context.enqueue(new NamedJob(journal, std::to_string(i)));
    }
  }
  Context::flushAllQueues();
  for (std::thread& writer : writers) writer.join();
  // Each writer had the engine right after the executor that called it and
  // before the next one ran.
  EXPECT_EQ((std::vector<std::string>{"0", "1", "writer", "2", "3", "writer", "4", "5", "writer", "6"}),
            journal.entries());
  EXPECT_EQ(BaseContinuation::IDLE, context.getRunningState());
}

TEST(ContextSuspensionTest, AContextThatFindsAWriterSuspendsBeforeItsFirstExecutor) {
  Context context("writer first");
  Journal journal;
  auto lock = std::make_unique<Context::RetryLockingFunctor>("suspension test", false);
  (*lock)(100);
  context.enqueue(new NamedJob(journal, "a"));
  context.enqueue(new NamedJob(journal, "b"));
  ASSERT_TRUE(waitForState(context, BaseContinuation::SUSPENDED));
  EXPECT_TRUE(journal.entries().empty());
  lock.reset();  // the writer goes: the context is woken
  Context::flushAllQueues();
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), journal.entries());
}

// The two events a suspended context waits for, in either order: it goes
// back to the scheduler only once both have happened.
TEST(ContextSuspensionTest, TheContextIsRescheduledWhenTheSecondOfReleaseAndRunEndArrives) {
  for (bool releaseFirst : {true, false}) {
    SCOPED_TRACE(releaseFirst ? "writer released first" : "run ended first");
    Context context("rescheduled");
    context.setRunningState(BaseContinuation::SUSPENDED);
    std::unique_ptr<Context::SuspendedContinuation> waiting;
    {
      AutoMutex notifier(&SchedulableQueue::suspensionNotifier);
      waiting = std::make_unique<Context::SuspendedContinuation>(context, false);
    }
    StringBuffer text;
    waiting->toString(text);
    EXPECT_EQ("SuspendedContinuation(rescheduled)", std::string(text.data, text.size));
    EXPECT_EQ(BaseContinuation::SUSPENDED, waiting->getState());
    auto release = [] {
      AutoMutex notifier(&SchedulableQueue::suspensionNotifier);
      SchedulableQueue::suspensionNotifier.notifyListeners();
    };
    if (releaseFirst) {
      release();
    } else {
      waiting->notifyExecutionFinished(context);
    }
    EXPECT_EQ(BaseContinuation::SUSPENDED, context.getRunningState()) << "one of two is not enough";
    if (releaseFirst) {
      waiting->notifyExecutionFinished(context);
    } else {
      release();
    }
    EXPECT_TRUE(waitForState(context, BaseContinuation::IDLE)) << "the context ran again";
    // The writer is gone: the lock is taken at once.
    ASSERT_TRUE(waiting->takeReadLock());
    Context::mrsw.readUnlock();
  }
}

TEST(ContextSuspensionTest, AWriterStillThereKeepsTheContextSuspendedUntilItsNextRelease) {
  Context context("still suspended");
  std::unique_ptr<Context::SuspendedContinuation> waiting;
  {
    AutoMutex notifier(&SchedulableQueue::suspensionNotifier);
    waiting = std::make_unique<Context::SuspendedContinuation>(context, false);
  }
  auto lock = std::make_unique<Context::RetryLockingFunctor>("suspension test", false);
  (*lock)(100);
  {
    // A retrying writer wakes the waiting contexts, which find it there.
    AutoMutex notifier(&SchedulableQueue::suspensionNotifier);
    SchedulableQueue::suspensionNotifier.notifyListeners();
  }
  EXPECT_FALSE(waiting->takeReadLock());
  EXPECT_EQ(BaseContinuation::SUSPENDED, context.getRunningState());
  lock.reset();
  EXPECT_TRUE(waitForState(context, BaseContinuation::IDLE)) << "the release rescheduled it";
  ASSERT_TRUE(waiting->takeReadLock());
  Context::mrsw.readUnlock();
}

// The second half of a unit that gave way to the time slice: it waits (up
// to a bound) for a writer to come, so that the writer is there while the
// unit is half run, then finishes the unit.
class SecondHalf : public Continuation<Executor*> {
 public:
  SecondHalf(Journal& journal, std::atomic<bool>& resumeMayTakeItsShare)
      : journal_(journal), resumeMayTakeItsShare_(resumeMayTakeItsShare) {}
  State getState() override { return RUNNABLE; }
  // A resumption that must take a share again is held here until the test
  // lets it: the writer then finds the unit half run.
  bool takeReadLock() override {
    while (!resumeMayTakeItsShare_.load()) std::this_thread::yield();
    return true;
  }
  Result resume(Context*) override {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Context::mrsw.writerPresent() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    journal_.add("second half");
    return Result();
  }

 private:
  Journal& journal_;
  std::atomic<bool>& resumeMayTakeItsShare_;
};

class GivingWayJob : public NotPersistentExecutor {
 public:
  GivingWayJob(Journal& journal, std::atomic<bool>& gaveWay, std::atomic<bool>& resumeMayTakeItsShare)
      : journal_(journal), gaveWay_(gaveWay), resumeMayTakeItsShare_(resumeMayTakeItsShare) {}
  ExecResult execute(Context* context) override {
    journal_.add("first half");
    // The first check of a run never gives way; the second finds the slice
    // used up.
    context->needsReschedule(nullptr);
    const bool yields = context->needsReschedule(nullptr);
    Journal& journal = journal_;
    std::atomic<bool>& resume = resumeMayTakeItsShare_;
    gaveWay_.store(true);
    delete this;
    if (!yields) return {};
    return ExecResult(new SecondHalf(journal, resume));
  }
  void toString(StringBuffer& out) override { out << "giving way"; }

 private:
  Journal& journal_;
  std::atomic<bool>& gaveWay_;
  std::atomic<bool>& resumeMayTakeItsShare_;
};

std::atomic<double> fakeNow{1000};
double steppingClock() { return fakeNow.fetch_add(1); }
bool backlogged() { return true; }

// A unit that gives way to the time slice is half run while it waits for a
// worker: a writer that comes then (a snapshot) gets the engine only once
// the unit has ended, never between its halves, where it would find
// neither the unit's effects nor its executor.
TEST(ContextSuspensionTest, AWriterNeverComesBetweenTheHalvesOfAUnitThatGaveWay) {
  const Context::TimeSource clock = Context::timeSource;
  bool (*const backlog)() = Context::schedulerBacklogged;
  Context::timeSource = &steppingClock;
  Context::schedulerBacklogged = &backlogged;
  Context context("giving way");
  Journal journal;
  std::atomic<bool> gaveWay{false};
  std::atomic<bool> resumeMayTakeItsShare{false};
  context.enqueue(new GivingWayJob(journal, gaveWay, resumeMayTakeItsShare));
  while (!gaveWay.load()) std::this_thread::yield();
  std::thread writer([&journal] {
    Context::RetryLockingFunctor lock("giving way test", true);
    lock(1000);
    journal.add("writer");
  });
  writer.join();
  resumeMayTakeItsShare.store(true);
  Context::flushAllQueues();
  Context::timeSource = clock;
  Context::schedulerBacklogged = backlog;
  EXPECT_EQ((std::vector<std::string>{"first half", "second half", "writer"}), journal.entries());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
