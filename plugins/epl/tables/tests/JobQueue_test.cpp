/*
 * Drives a job queue through its states, seen here as 0 before the first start, 1 running, 2
 * stopping and 3 stopped. The first add_ref starts the worker, flush waits behind what is queued,
 * and the last release or a shutdown stops the worker and abandons the jobs left. Tests that need
 * a busy worker queue a job that posts a semaphore and then spins on a flag, which fixes the order
 * between the threads.
 */
#include "JobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "JobTestSupport.h"
#include "PluginLogCapture.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "testsupport/Eventually.h"
#include "threads/Semaphore.h"

namespace com::veloq::storage_plugin {
namespace {

using testing::finished;
using testing::FunctionJob;
using zavuvivivu::testsupport::eventually;

class JobQueueTest : public testing::JobHostTest {
 protected:
  // A job subscribed by context 1 that answers message.
  std::shared_ptr<FunctionJob> subscribed(std::function<std::string()> work) {
    auto job = std::make_shared<FunctionJob>(std::move(work));
    // Subscribed before the job is queued; otherwise the worker could finish it before context 1
    // is listening, and its report would be missed.
    subscribeAs(1, *job);
    return job;
  }
};

TEST_F(JobQueueTest, FlushReturnsAfterEveryEarlierJobHasReported) {
  JobQueue queue;
  queue.add_ref();
  EXPECT_EQ(queue.state(), 1);
  std::vector<int64_t> ids;
  for (const char* message : {"a", "b", "c"}) {
    auto job = subscribed([message] { return std::string(message); });
    ids.push_back(job->getId());
    queue.enqueue(job);
  }
  queue.flush();
  // The texts are compared without waiting, which works because flush returns only after the
  // reports are sent. Their order is the order of queueing.
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{finished(ids[0], true, "a"), finished(ids[1], true, "b"),
                                                         finished(ids[2], true, "c")}));
  queue.release();
  EXPECT_EQ(queue.state(), 3);
}

TEST_F(JobQueueTest, LastReleaseLetsTheRunningJobEndAndAbandonsTheRest) {
  zavuvivivu::testsupport::PluginLogCapture capture;
  // The termination message is logged at DEBUG, so a higher threshold would keep it from the
  // capture.
  transport::logger->setThreshold(logging::LoggingService::DEBUG);
  JobQueue queue;
  queue.add_ref();
  com::veloq::Semaphore entered(0);
  std::atomic<bool> carryOn{false};
  auto running = subscribed([&] {
    entered.post();
    while (!carryOn.load()) std::this_thread::yield();
    return std::string("long");
  });
  auto behind = subscribed([] { return std::string("never"); });
  queue.enqueue(running);
  queue.enqueue(behind);
  // Makes sure the first job has started. If the stop came earlier, that job could be abandoned as
  // well.
  entered.wait();
  // Runs in its own thread because the last release waits for the running job, which cannot end
  // until this thread sets the flag.
  std::thread releaser([&] { queue.release(); });
  // The flag may be set only once the queue is stopping; before that, the worker could finish the
  // first job and go on to run the second.
  ASSERT_TRUE(eventually([&] { return queue.state() == 2; }));
  carryOn = true;
  releaser.join();
  EXPECT_EQ(queue.state(), 3);
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{finished(running->getId(), true, "long"),
                                                         finished(behind->getId(), false, "Job abandoned")}));
  EXPECT_EQ(capture.messages("DEBUG"),
            std::vector<std::string>{"ZizuzuRizir plugin terminated with incomplete asynchronous activity"});
}

TEST_F(JobQueueTest, IdleWorkerStopsWithoutAbandoningOrLogging) {
  zavuvivivu::testsupport::PluginLogCapture capture;
  transport::logger->setThreshold(logging::LoggingService::DEBUG);
  JobQueue queue;
  queue.add_ref();
  // The flush leaves nothing queued, so the release finds nothing to abandon. The flush itself
  // must not send any text either.
  queue.flush();
  queue.release();
  EXPECT_EQ(queue.state(), 3);
  EXPECT_TRUE(capture.messages("DEBUG").empty());
  EXPECT_TRUE(host.sentTexts().empty());
}

TEST_F(JobQueueTest, ShutdownIsSafeInEveryStateAndFromTwoThreads) {
  JobQueue queue;
  // Without a worker there is nothing to stop, and the state stays 0 instead of becoming 3.
  queue.shutdown();  // never started
  EXPECT_EQ(queue.state(), 0);
  queue.add_ref();
  com::veloq::Semaphore entered(0);
  std::atomic<bool> carryOn{false};
  queue.enqueue(subscribed([&] {
    entered.post();
    while (!carryOn.load()) std::this_thread::yield();
    return std::string();
  }));
  entered.wait();
  std::thread first([&] { queue.shutdown(); });
  ASSERT_TRUE(eventually([&] { return queue.state() == 2; }));
  std::atomic<bool> secondReturned{false};
  // Depending on timing, this call finds the queue stopping or already stopped; it must return in
  // both cases.
  std::thread second([&] {
    queue.shutdown();
    secondReturned = true;
  });
  carryOn = true;
  first.join();
  second.join();
  EXPECT_TRUE(secondReturned);
  EXPECT_EQ(queue.state(), 3);
  queue.shutdown();  // stopped
  EXPECT_EQ(queue.state(), 3);
}

TEST_F(JobQueueTest, JobsQueuedWithoutWorkerRunWhenTheNextStarts) {
  JobQueue queue;
  auto early = subscribed([] { return std::string("early"); });
  // The queue keeps the job although no worker exists; the first add_ref then runs it.
  queue.enqueue(early);
  queue.flush();  // no worker: returns at once, nothing ran
  EXPECT_FALSE(early->hasStarted());
  queue.add_ref();
  queue.flush();
  EXPECT_TRUE(early->hasFinished());
  queue.release();
  // Stopped now; a restarted worker neither stops at the old stop marker
  // nor loses what was queued meanwhile.
  auto late = subscribed([] { return std::string("late"); });
  queue.enqueue(late);
  // Starts a new worker from state 3. The job queued after this flush shows that the worker goes
  // on beyond the first job it finds.
  queue.add_ref();
  queue.flush();
  EXPECT_TRUE(late->hasFinished());
  auto again = subscribed([] { return std::string("again"); });
  queue.enqueue(again);
  queue.flush();
  EXPECT_TRUE(again->hasFinished());
  queue.release();
  EXPECT_EQ(host.sentTexts(), (std::vector<std::string>{finished(early->getId(), true, "early"),
                                                         finished(late->getId(), true, "late"),
                                                         finished(again->getId(), true, "again")}));
}

TEST_F(JobQueueTest, FlushCaughtByAStopReturns) {
  JobQueue queue;
  queue.add_ref();
  com::veloq::Semaphore entered(0);
  std::atomic<bool> carryOn{false};
  queue.enqueue(subscribed([&] {
    entered.post();
    while (!carryOn.load()) std::this_thread::yield();
    return std::string();
  }));
  entered.wait();
  // The main check is that both joins below return: a flush still waiting for its barrier after
  // the stop would hang the test.
  std::thread flusher([&] { queue.flush(); });
  // The barrier is queued behind the running job; stopping abandons it.
  std::thread releaser([&] { queue.release(); });
  ASSERT_TRUE(eventually([&] { return queue.state() == 2; }));
  carryOn = true;
  releaser.join();
  flusher.join();
  EXPECT_EQ(queue.state(), 3);
}

TEST_F(JobQueueTest, ReferencesCountAndOnlyTheLastStops) {
  JobQueue queue;
  queue.add_ref();
  queue.add_ref();
  // Two references are held, so this one leaves the worker running in state 1; the next brings the
  // count to zero and stops it.
  queue.release();
  EXPECT_EQ(queue.state(), 1);
  queue.release();
  EXPECT_EQ(queue.state(), 3);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
