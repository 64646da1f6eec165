/*
 * Turns the state of the calling worker's pool into the spin policy's numbers. Each query first
 * finds the scheduler through the thread-local record and falls back to a neutral result when
 * there is none. The pass count rests on target size and existing queues, while the multiplier
 * publishes the sample it is handed and then scales its base by lock contention.
 */
#include "execution/QueueSchedulerSpinThreshold.h"

#include <algorithm>
#include <cmath>

#include "platform/Platform.h"

namespace com::veloq {
template class ThreadScheduler<zavuvivivu::SchedulableQueue::QueueSchedulerSpinThreshold>;
}

namespace com::veloq::zavuvivivu {

namespace {

// The scheduler whose worker calls: the policy runs on workers only, which
// find their pool in their thread-local record (set before their first
// wait). Reading that rather than zavuvivivuScheduler keeps a worker of a
// scheduler still being made from racing with its publication.
SchedulableQueue::Scheduler* callingScheduler() {
  auto* info = static_cast<com::veloq::thread_pool_details::PoolThreadInfo*>(
      com::veloq::thread_pool_details::ThreadPoolStatic::threadLocalInfo.get());
  // A null return is an ordinary result that callers must test for; a null pool also comes out of
  // the casts as null.
  if (info == nullptr) return nullptr;
  auto* pool = static_cast<com::veloq::ThreadPoolBase<SchedulableQueue::QueueSchedulerSpinThreshold>*>(info->pool);
  return static_cast<SchedulableQueue::Scheduler*>(pool);
}

}  // namespace

unsigned long SchedulableQueue::QueueSchedulerSpinThreshold::passesFor(int targetSize, uint64_t existingQueues) {
  if (existingQueues == 0) return 1;
  double perQueue = targetSize <= 0 ? 1.0 : static_cast<double>(targetSize) / static_cast<double>(existingQueues);
  // With target 8 and 4 queues the ratio 2.0 gives 20 passes; with target 2 and 8 queues, 0.25 is
  // raised to 1.0 and gives 10.
  return std::max(1UL, static_cast<unsigned long>(std::floor(std::max(perQueue, 1.0) * 10)));
}

unsigned long SchedulableQueue::QueueSchedulerSpinThreshold::passes() {
  Scheduler* scheduler = callingScheduler();
  return passesFor(scheduler == nullptr ? 0 : scheduler->targetSize(),
                   numExistingQueues.load(std::memory_order_relaxed));
}

uint64_t SchedulableQueue::QueueSchedulerSpinThreshold::waitingWork() {
  Scheduler* scheduler = callingScheduler();
  if (scheduler == nullptr) return 0;
  uint64_t total = 0;
  scheduler->forEachQueuedJobLocked([&](com::veloq::Job* job) {
    // Queued jobs of other types fail the cast and add nothing to the sum.
    if (auto* queue = dynamic_cast<SchedulableQueue*>(job)) total += queue->qSize();
  });
  return total;
}

double SchedulableQueue::QueueSchedulerSpinThreshold::weighedMultiplier(double base, double lockContention) {
  // Contention 0 leaves base unchanged; 0.1 triples it.
  return base * (lockContention * 20 + 1);
}

double SchedulableQueue::QueueSchedulerSpinThreshold::multiplier(uint64_t sample) {
  cumulativeQueueSizeSample.store(sample, std::memory_order_relaxed);
  double r = Platform::tuningParameters.queueOptSpinMultiplierAuto ? getOverloadRatio()
                                                                   : Platform::tuningParameters.queueOptSpinMultiplier;
  Scheduler* scheduler = callingScheduler();
  return scheduler == nullptr ? r : weighedMultiplier(r, scheduler->lockContentionLocked());
}

}  // namespace com::veloq::zavuvivivu
