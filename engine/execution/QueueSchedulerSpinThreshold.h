// SchedulableQueue::QueueSchedulerSpinThreshold: the spin policy of the
// engine scheduler's job queue, and the engine scheduler type itself
// (SchedulableQueue::Scheduler). Include this header, not ThreadScheduler.h,
// to call the engine scheduler.
//
// An idle worker spins before it sleeps when spinning is cheaper than being
// woken. The policy sets how long:
//   passes      max(1, floor(max(target / existing queues, 1.0) * 10)):
//               many queues per worker mean work arrives often, so short
//               spins suffice (10 with no scheduler, 1 with no queue);
//   sample      the executors waiting in the queues whose jobs wait on the
//               scheduler, published as SchedulableQueue::
//               cumulativeQueueSizeSample; above 500 spinning is shortened,
//               since workers have plenty to do without it;
//   multiplier  with the "auto" tuning (VQ_QUEUEOPT_SPIN_MULTIPLIER=auto) the
//               overload ratio (SchedulableQueue::getOverloadRatio), else the
//               configured multiplier; weighed up by lock contention
//               (x (contention * 20 + 1)), since waking a sleeper takes the
//               busy lock too.
//
// The scheduler meant is the calling worker's (on any other thread: none).
//
// Thread safety: static functions; sizeSample and multiplier run with the
// scheduler's pool lock held (QueueOpt's spin), passes without it.
#ifndef VQENGINE_EXECUTION_QUEUESCHEDULERSPINTHRESHOLD_H
#define VQENGINE_EXECUTION_QUEUESCHEDULERSPINTHRESHOLD_H

#include <cstdint>

#include "execution/SchedulableQueue.h"
#include "execution/ThreadScheduler.h"

namespace com::veloq::zavuvivivu {

struct SchedulableQueue::QueueSchedulerSpinThreshold {
  // The sample from which on spinning is shortened.
  static constexpr uint64_t kBusySample = 500;

  static unsigned long passes();
  template <typename Queue>
  static uint64_t sizeSample(const Queue&, uint64_t) {
    return waitingWork();
  }
  static double multiplier(uint64_t sample);
  static uint64_t sampleLimit(uint64_t) { return kBusySample; }

  // The executors waiting in the queues whose jobs wait on the calling
  // worker's scheduler (0 off a worker). Pool lock held.
  static uint64_t waitingWork();
  // passes() for a target size and a queue count (target 0: no scheduler).
  static unsigned long passesFor(int targetSize, uint64_t existingQueues);
  // multiplier(): base is the overload ratio or the configured multiplier.
  static double weighedMultiplier(double base, double lockContention);
};

}  // namespace com::veloq::zavuvivivu

namespace com::veloq {
extern template class ThreadScheduler<zavuvivivu::SchedulableQueue::QueueSchedulerSpinThreshold>;
}

#endif
