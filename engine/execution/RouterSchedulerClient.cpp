/*
 * Caps the scheduler's useful workers at the number of existing queues, saturating at UINT_MAX
 * instead of truncating a larger count.
 */
#include "execution/RouterSchedulerClient.h"

#include <climits>

#include "execution/SchedulableQueue.h"

namespace com::veloq::zavuvivivu {

unsigned RouterSchedulerClient::maxNumJobs() {
  uint64_t queues = SchedulableQueue::numExistingQueues.load(std::memory_order_relaxed);
  return queues > UINT_MAX ? UINT_MAX : static_cast<unsigned>(queues);
}

}  // namespace com::veloq::zavuvivivu
