/*
 * Checks where and when the finalizer of dead queues releases the executors handed to it: on the
 * calling thread while it is not running, on its own thread between start and stop. The executors
 * report their end through atomics that their destructors write, because those destructors may run
 * on the finalizer's thread. Results of queued work are read after stop(), which is the point
 * where the queue is known to be drained.
 */
#include "execution/DeadQueueFinalizer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testsupport/FakeQueue.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CountedDistExecutor;
using testsupport::CountedExecutor;
using Finalizer = SchedulableQueue::DeadQueueFinalizer;

// A shared executor that records the thread that released it.
class ThreadRecordingExecutor : public NotPersistentDistExecutor {
 public:
  explicit ThreadRecordingExecutor(std::atomic<unsigned long>* releasedOn) : releasedOn_(releasedOn) {}
  ~ThreadRecordingExecutor() override { releasedOn_->store(com::veloq::Thread::getThreadID()); }
  ExecResult execute(Context*) override { return {}; }
  void toString(StringBuffer& out) override { out << "ThreadRecordingExecutor"; }

 private:
  // Borrowed from the test: it has to outlive the executor, whose destructor writes through it.
  std::atomic<unsigned long>* releasedOn_;
};

TEST(DeadQueueFinalizerTest, ReleasesOnTheCallerBeforeStartAndAfterStop) {
  for (bool forContexts : {true, false}) {
    com::veloq::IntrusivePtr<Finalizer> finalizer(new Finalizer(forContexts), "test");
    std::atomic<int> destroyed{0};
    finalizer->add(new CountedExecutor(&destroyed));
    finalizer->add(new CountedDistExecutor(&destroyed));
    EXPECT_EQ(2, destroyed.load());  // not started: released at once

    finalizer->start();
    std::atomic<unsigned long> releasedOn{0};
    finalizer->add(new ThreadRecordingExecutor(&releasedOn));
    // The read below needs this first: once stop() returns, the queued executor has been released
    // and the initial 0 overwritten.
    finalizer->stop();
    EXPECT_NE(0u, releasedOn.load());
    EXPECT_NE(com::veloq::Thread::getThreadID(), releasedOn.load());  // by the finalizer's thread

    finalizer->add(new ThreadRecordingExecutor(&releasedOn));
    EXPECT_EQ(com::veloq::Thread::getThreadID(), releasedOn.load());  // stopped: on the caller
  }
}

TEST(DeadQueueFinalizerTest, StoppingReleasesEverythingQueuedFirst) {
  com::veloq::IntrusivePtr<Finalizer> finalizer(new Finalizer(true), "test");
  finalizer->start();
  std::atomic<int> destroyed{0};
  // Even numbers give 1250 plain executors and odd ones 1250 shared ones, mixed in one queue. Some
  // may go while others are still being added, so the count is exact only after stop().
  for (int i = 0; i < 2500; ++i) {
    if (i % 2 == 0) {
      finalizer->add(new CountedExecutor(&destroyed));
    } else {
      finalizer->add(new CountedDistExecutor(&destroyed));
    }
  }
  finalizer->stop();
  EXPECT_EQ(2500, destroyed.load());
  EXPECT_EQ(0u, finalizer->pending());
}

TEST(DeadQueueFinalizerTest, ASharedExecutorLosesOneReferencePerRelease) {
  std::atomic<int> destroyed{0};
  auto* shared = new CountedDistExecutor(&destroyed);
  // A new shared executor already counts one reference, so this makes two: the first handle()
  // leaves 1 and the second destroys it.
  shared->incrExecRefCount(1);
  Finalizer::handle(shared);
  EXPECT_EQ(0, destroyed.load());
  EXPECT_EQ(1u, shared->getExecRefCount());
  Finalizer::handle(shared);
  EXPECT_EQ(1, destroyed.load());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
