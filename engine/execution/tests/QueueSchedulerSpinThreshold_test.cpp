#include "execution/QueueSchedulerSpinThreshold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Platform.h"

namespace com::veloq::zavuvivivu {
namespace {

using Policy = SchedulableQueue::QueueSchedulerSpinThreshold;

TEST(QueueSchedulerSpinThresholdTest, PassesShrinkAsQueuesOutnumberWorkers) {
  struct Case {
    int target;
    uint64_t queues;
    unsigned long passes;
  } cases[] = {
      {0, 0, 1},    // no queue: a single pass
      {8, 0, 1},    // likewise with a scheduler
      {0, 5, 10},   // no scheduler: ratio 1.0
      {8, 2, 40},   // four workers per queue
      {9, 4, 22},   // 2.25 per queue, rounded down
      {8, 8, 10},   // one per queue
      {8, 1000, 10},  // never below ten passes with a queue
  };
  for (const Case& c : cases)
    EXPECT_EQ(Policy::passesFor(c.target, c.queues), c.passes) << c.target << " / " << c.queues;
}

TEST(QueueSchedulerSpinThresholdTest, LockContentionWeighsTheMultiplierUp) {
  struct Case {
    double base, contention, weighed;
  } cases[] = {{3.0, 0.0, 3.0}, {3.0, 0.0625, 6.75}, {2.0, 1.0, 42.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Policy::weighedMultiplier(c.base, c.contention), c.weighed);
}

TEST(QueueSchedulerSpinThresholdTest, SpinningIsShortenedAboveFiveHundredWaitingExecutors) {
  EXPECT_EQ(Policy::sampleLimit(0), 500u);
  EXPECT_EQ(Policy::sampleLimit(3), 500u);
}

// Off a worker thread there is no scheduler to ask.
TEST(QueueSchedulerSpinThresholdTest, OffAWorkerNothingWaitsAndTheSampleIsPublished) {
  EXPECT_EQ(Policy::waitingWork(), 0u);
  double r = Policy::multiplier(123);
  EXPECT_EQ(SchedulableQueue::cumulativeQueueSizeSample.load(), 123u);
  if (Platform::tuningParameters.queueOptSpinMultiplierAuto)
    EXPECT_FLOAT_EQ(static_cast<float>(r), SchedulableQueue::getOverloadRatio());
  else
    EXPECT_FLOAT_EQ(static_cast<float>(r), Platform::tuningParameters.queueOptSpinMultiplier);
  SchedulableQueue::cumulativeQueueSizeSample.store(0);
}

class PassesJob : public com::veloq::Job {
 public:
  void runJob() override { passes.store(Policy::passes()); }
  std::atomic<unsigned long> passes{0};
};

// On a worker the policy reads the worker's own scheduler: four workers per
// queue give forty passes, where no scheduler would give ten.
TEST(QueueSchedulerSpinThresholdTest, OnAWorkerThePolicyAsksItsOwnScheduler) {
  uint64_t saved = SchedulableQueue::numExistingQueues.load();
  SchedulableQueue::numExistingQueues.store(3);
  auto* job = new PassesJob;
  SchedulableQueue::JobRef ref(job, "test");
  {
    SchedulableQueue::Scheduler scheduler("SpinPolicyTest", 12, nullptr, com::veloq::ThreadAttr(0), nullptr);
    scheduler.runJob(SchedulableQueue::JobRef(ref), true, false);
  }  // the destructor lets the job run first
  SchedulableQueue::numExistingQueues.store(saved);
  EXPECT_EQ(job->passes.load(), 40u);
  EXPECT_EQ(Policy::passes(), saved == 0 ? 1u : 10u);  // off a worker: no scheduler
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
