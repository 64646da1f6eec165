// The context's side of running monitor instances: the time-slice test.
#include <cmath>

#include "execution/Context.h"
#include "platform/Platform.h"

namespace com::veloq::zavuvivivu {

namespace {
// rescheduleQuantaPower is raised while it is at most this.
constexpr unsigned kLastRaisedPower = 48;
}  // namespace

bool Context::needsReschedule(MThread*) {
  const double now = Platform::sysTimeFloat();
  postIfNeeded(true);
  if (lastRescheduleCheck_ == 0) {
    lastRescheduleCheck_ = now;
    sliceStart_ = now;
    return false;
  }
  lastRescheduleCheck_ = now;
  unsigned power = rescheduleQuantaPower.load(std::memory_order_relaxed);
  const double quantum = std::pow(1.1, power) * 0.001;
  if (now == sliceStart_ || now - sliceStart_ <= quantum) return false;
  while (power <= kLastRaisedPower &&
         !rescheduleQuantaPower.compare_exchange_weak(power, power + 1, std::memory_order_relaxed)) {
  }
  return true;
}

}  // namespace com::veloq::zavuvivivu
