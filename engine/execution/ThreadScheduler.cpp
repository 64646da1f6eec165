/*
 * Pure arithmetic behind the pool's growth and its marks.
 */
#include "execution/ThreadScheduler.h"

namespace com::veloq::thread_scheduler_details {

long threadsToAdd(unsigned long jobs, int idle, int target, int threads) {
  // Signed, since idle workers may outnumber jobs: 0 jobs and 3 idle give -2, clamped to 0.
  long wanted = static_cast<long>(jobs) - idle + 1;
  long room = static_cast<long>(target) - threads;
  return std::max(0L, std::min(wanted, room));
}

Marks marksFor(int targetSize) {
  int target = std::max(1, targetSize);
  int low = (target + 1) / 2;
  return Marks{target, low, target + low};
}

}  // namespace com::veloq::thread_scheduler_details
