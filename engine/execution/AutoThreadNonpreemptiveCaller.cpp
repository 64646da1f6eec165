#include "execution/AutoThreadNonpreemptiveCaller.h"

#include "execution/ThreadScheduler.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

using com::veloq::logging::LoggingService;

SchedulableQueue::AutoThreadNonpreemptiveCaller::AutoThreadNonpreemptiveCaller(SchedulableQueue* queue,
                                                                               bool mayBlockNow)
    : queue_(queue) {
  if (mayBlockNow) maybeBlocking();
}

void SchedulableQueue::AutoThreadNonpreemptiveCaller::maybeBlocking() {
  if (declared_) return;
  declared_ = true;
  if (queue_ == nullptr) return;
  engineLog(LoggingService::DEBUG, "Setting may be blocking on %p", static_cast<void*>(queue_));
  queue_->postIfNeeded(false);
  // A receiver waited on must not wait behind this call.
  queue_->postHeldOutputs();
  // Without a scheduler there is no active slot to give back at the job's
  // end either.
  Scheduler* running = scheduler();
  if (!queue_->isMayBlock() && running != nullptr) {
    running->releaseActiveSlot();
    queue_->setMayBlock(true);
  }
}

void SchedulableQueue::AutoThreadNonpreemptiveCaller::assertIsBlocking(const char* what) {
  if (!declared_) engineLog(LoggingService::WARN, "Plugin is in non-blocking state, and %s", what);
}

}  // namespace com::veloq::zavuvivivu
