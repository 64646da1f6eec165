// The parts of QueueOpt that do not depend on its template parameters.
#include "vqtl/QueueOpt.h"

#include <cstdlib>
#include <cstring>

namespace vqtl {

float queueOptSpinMultiplier() { return Platform::tuningParameters.queueOptSpinMultiplier; }

namespace queueopt_internal {

// Capacity must not be 0, since doubling would never end. The result exceeds needed: capacity 100
// with needed 200 gives 400.
uint64_t grownCapacity(uint64_t capacity, uint64_t needed) {
  uint64_t grown = capacity;
  do {
    if (grown > UINT64_MAX / 2) vq_outOfMemory();
    grown *= 2;
  } while (grown <= needed);
  return grown;
}

// Capacity 400 with count 60 goes to 200, then to 100, where the 101 floor stops it.
uint64_t shrunkCapacity(uint64_t capacity, uint64_t count) {
  while (capacity >= 101 && capacity / 2 > count) capacity /= 2;
  return capacity;
}

bool countSignal(uint64_t& counter) {
  // QueueOpt starts its counter at 999, so the first signal is already timed.
  if (++counter < 1000) return false;
  counter = 0;
  return true;
}

double timedSignal(com::veloq::Condition& condition) {
  double start = Platform::relativeHighResTimeFloat();
  condition.signal();
  return Platform::relativeHighResTimeFloat() - start;
}

// The first accepted reading becomes the cost; later ones weigh a sixteenth: cost 10 µs and took
// 26 µs give 11 µs.
void updateSignalCost(double& cost, double took) {
  // Longer readings mean the thread was descheduled, not that signals are dear.
  if (took > 0 && took < 0.0001) cost = cost == 0 ? took : 0.9375 * cost + 0.0625 * took;
}

double spinBudget(double signalCost, double multiplier) {
  // A multiplier of 0 passes this test and yields a budget of 0, so no pass is made.
  if (signalCost <= 0 || multiplier < 0) return kMaxSpinSeconds;
  const double weighed = signalCost * multiplier;
  return weighed < kMaxSpinSeconds ? weighed : kMaxSpinSeconds;
}

uint64_t adjustedSpinCount(uint64_t spinCount, uint64_t sample, uint64_t spinLimit, double passCost,
                           double signalCost, double multiplier) {
  if (sample < spinLimit && signalCost * multiplier > passCost && passCost * 2 <= kMaxSpinSeconds) {
    // Halving can bring the count down to 0, which doubling alone could never leave.
    if (spinCount == 0) return 1;
    return spinCount > UINT64_MAX / 2 ? spinCount : spinCount * 2;
  }
  if (sample > spinLimit || passCost > 3 * multiplier * signalCost || passCost > kMaxSpinSeconds) {
    return spinCount / 2;
  }
  return spinCount;
}

}  // namespace queueopt_internal
}  // namespace vqtl
