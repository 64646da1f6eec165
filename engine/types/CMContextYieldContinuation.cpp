/*
 * Makes a yielding context schedulable again once its run has ended, holding the queue's mutex
 * across the call because addToSchedulerLocked expects it locked.
 */
#include "types/CMContextYieldContinuation.h"

#include "execution/Context.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

void CMContextYieldContinuation::toString(StringBuffer&) {}

void CMContextYieldContinuation::notifyExecutionFinished(Context& context) {
  AutoMutex held(&context.getQueue());
  context.addToSchedulerLocked(nullptr, false, nullptr);
}

CMContextYieldContinuation::Result CMContextYieldContinuation::resume(Context*) { return {}; }

}  // namespace com::veloq::zavuvivivu
