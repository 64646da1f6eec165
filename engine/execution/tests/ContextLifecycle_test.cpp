// Context identity, the registry, the engine's start and end of contexts,
// the book-keeping pool and the retrying stop-the-world lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "execution/Executor.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;

TEST(ContextLifecycleTest, AFreshEngineNumbersTheMainContextOneAndTheNextTwo) {
  ASSERT_EQ(0u, Context::getNumContexts());
  const uint64_t saved = Context::nextContextId.exchange(0);  // a fresh engine
  Context::initMainContext();
  Context* main = Context::getMainContext();
  ASSERT_NE(nullptr, main);
  EXPECT_EQ(1u, main->getId());
  EXPECT_EQ("main", main->getName());
  EXPECT_TRUE(main->receivesInput());
  EXPECT_EQ(2u, Context::getNextContextId(main).value());

  std::vector<Context::ContextRef> input;
  Context::getInputContexts(input, "test");
  ASSERT_EQ(1u, input.size());
  EXPECT_EQ(main, input[0].get());
  input.clear();
  EXPECT_EQ(main, Context::getContext("main", "test").get());
  EXPECT_FALSE(Context::getContext("nowhere", "test"));
  EXPECT_NE(nullptr, Context::bookKeepingJobs.load());

  Context::postShutdown();
  EXPECT_EQ(nullptr, Context::getMainContext());
  EXPECT_EQ(nullptr, Context::bookKeepingJobs.load());
  EXPECT_EQ(0u, Context::getNumContexts());
  Context::getInputContexts(input, "test");
  EXPECT_TRUE(input.empty());
  Context::nextContextId.store(saved);
}

TEST(ContextLifecycleTest, AContextMadeByItsOwnerNeverTakesIdZero) {
  const uint64_t saved = Context::nextContextId.exchange(0);
  Context first("first");
  EXPECT_EQ(1u, first.getId());
  Context::nextContextId.store(saved);
}

TEST(ContextLifecycleTest, TheLastContextLeavingTheRegistryWakesItsWaiters) {
  ASSERT_EQ(0u, Context::getNumContexts());
  auto parent = std::make_unique<Context>("parent");
  const uint64_t id = Context::getNextContextId(parent.get()).value();
  Context::LiveRef child = Context::getContextByIdLive(id, parent.get(), "child", true);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->receivesInput());
  std::vector<Context::ContextRef> input;
  Context::getInputContexts(input, "test");
  ASSERT_EQ(1u, input.size());
  EXPECT_EQ(child.get(), input[0].get());
  input.clear();
  EXPECT_EQ(child.get(), Context::getContext("child", "test").get());

  std::atomic<bool> waiting{false};
  std::atomic<int> wakeUps{0};
  std::thread waiter([&] {
    AutoMutex held(&Context::contextDictionaryMutex());
    waiting = true;
    // Woken by a broadcast (not a time-out) once.
    while (!Context::serialisationStateCondition().timedwaitRelative(10000)) {
    }
    ++wakeUps;
  });
  while (!waiting.load()) std::this_thread::yield();
  // The waiter released the mutex only inside its wait, so from here on
  // every removal happens while it waits.
  parent.reset();  // the child is still registered: nobody is woken
  Thread::sleep(20);
  EXPECT_EQ(0, wakeUps.load());
  child.reset();  // the last live reference: the child finishes and leaves
  waiter.join();
  EXPECT_EQ(1, wakeUps.load());
  EXPECT_EQ(0u, Context::getNumContexts());
}

// Posts once it has run, noting whether it ran on a context's worker.
class NoteJob : public Job {
 public:
  explicit NoteJob(Semaphore& ran) : ran_(ran) {}
  void runJob() override {
    thread = Thread::getThreadID();
    ran_.post();
  }
  std::atomic<uint64_t> thread{0};

 private:
  Semaphore& ran_;
};

TEST(ContextLifecycleTest, BookKeepingJobsRunOnThePoolAndAreReleasedUnrunWithoutIt) {
  Context::initMainContext();
  Semaphore ran(0);
  auto* job = new NoteJob(ran);
  job->incrRefCount("test");
  Context::runBookKeepingJob(job);
  ran.wait();
  EXPECT_NE(Thread::getThreadID(), job->thread.load());
  job->decrRefCount("test");
  Context::postShutdown();

  // No pool: the job is released without running.
  struct Gone : Job {
    explicit Gone(bool& destroyed) : destroyed_(destroyed) {}
    ~Gone() override { destroyed_ = true; }
    void runJob() override { ADD_FAILURE() << "ran without a pool"; }
    bool& destroyed_;
  };
  bool destroyed = false;
  Context::runBookKeepingJob(new Gone(destroyed));
  EXPECT_TRUE(destroyed);
}

// Waits (BLOCKED) until released, then finishes.
class HeldContinuation : public Continuation<Executor*> {
 public:
  explicit HeldContinuation(std::atomic<bool>& released) : released_(released) {}
  Result resume(Context*) override { return released_.load() ? Result() : Result(this); }
  State getState() override { return BLOCKED; }

 private:
  std::atomic<bool>& released_;
};

class HoldingJob : public NotPersistentExecutor {
 public:
  explicit HoldingJob(std::atomic<bool>& released) : released_(released) {}
  ExecResult execute(Context*) override {
    auto* held = new HeldContinuation(released_);
    delete this;
    return static_cast<Continuation<Executor*>*>(held);
  }
  void toString(StringBuffer& out) override { out << "holding job"; }

 private:
  std::atomic<bool>& released_;
};

TEST(ContextLifecycleTest, ShutdownWaitsForTheRunOfEveryContextHoldingSuspendedWork) {
  Context held("held");
  Context idle("idle");
  std::atomic<bool> released{false};
  held.enqueue(new HoldingJob(released));
  while (held.getRunningState() != BaseContinuation::BLOCKED) std::this_thread::yield();

  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    Context::shutdown();
    returned = true;
  });
  Thread::sleep(50);
  EXPECT_FALSE(returned.load());  // the idle context is not waited for
  released = true;
  {
    AutoMutex queue(&held.getQueue());
    held.addToSchedulerLocked(nullptr, false, nullptr);  // what the awaited queue does
  }
  stopper.join();
  EXPECT_TRUE(returned.load());
}

// Holds Context::mrsw for reading (a running batch) until released.
class Reader {
 public:
  Reader() { Context::mrsw.readLock(false, false); }
  ~Reader() { release(); }
  void release() {
    if (held_) Context::mrsw.readUnlock();
    held_ = false;
  }

 private:
  bool held_ = true;
};

TEST(ContextLifecycleTest, AWriterThatCannotGetInGivesUpAtItsGiveUpWithoutALineOfItsOwn) {
  constexpr std::chrono::milliseconds kGiveUp{200};
  // Whether a running batch (a reader) or another stop-the-world operation
  // (a writer) holds the lock.
  for (bool heldByWriter : {false, true}) {
    SCOPED_TRACE(heldByWriter ? "held by a writer" : "held by a reader");
    LogLineRecorder log(LoggingService::WARN);
    if (heldByWriter) {
      Context::mrsw.writeLock(0);
    } else {
      Context::mrsw.readLock(false, false);
    }
    std::string thrown;
    bool locked = true;
    std::chrono::steady_clock::duration took{};
    std::thread stopper([&] {
      const auto start = std::chrono::steady_clock::now();
      Context::RetryLockingFunctor world("snapshot", false, kGiveUp);
      try {
        world(10);
      } catch (const Context::RetryException& e) {
        thrown = e.what();
      }
      took = std::chrono::steady_clock::now() - start;
      locked = world.isLocked();
    });
    stopper.join();
    if (heldByWriter) {
      Context::mrsw.writeUnlock();
    } else {
      Context::mrsw.readUnlock();
    }
    EXPECT_FALSE(locked);
    EXPECT_EQ("Unable to lock zavuvivivu - please try again when the zavuvivivu is less busy", thrown);
    EXPECT_GE(took, kGiveUp);
    EXPECT_TRUE(log.linesAt(LoggingService::WARN).empty()) << "its caller says the give-up";
    // The lock is as it was before the attempt.
    EXPECT_TRUE(Context::mrsw.tryWrite());
    Context::mrsw.writeUnlock();
  }
}

TEST(ContextLifecycleTest, AForeverWriterRetriesUntilTheReadersLeaveAndReleasesAtItsEnd) {
  LogLineRecorder log(LoggingService::WARN);
  auto running = std::make_unique<Reader>();
  std::thread reader([&] {
    // Let the writer fail a few times, then finish the batch.
    while (log.linesAt(LoggingService::WARN).size() < 3) std::this_thread::yield();
    running.reset();
  });
  {
    Context::RetryLockingFunctor world("shutdown", true);
    world(10);
    EXPECT_TRUE(world.isLocked());
    world(10);  // once locked, nothing more happens
    EXPECT_FALSE(Context::mrsw.tryWrite());
    reader.join();
  }
  std::vector<std::string> warnings = log.linesAt(LoggingService::WARN);
  ASSERT_GE(warnings.size(), 3u);
  for (const std::string& line : warnings) EXPECT_EQ("shutdown: Couldn't grab write lock, will re-try...", line);
  EXPECT_TRUE(Context::mrsw.tryWrite());
  Context::mrsw.writeUnlock();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
