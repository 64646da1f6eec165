/*
 * Two flags under one mutex form a rendezvous: whichever of notifyExecutionFinished and wakeup
 * sets the second flag puts the sender's queue back on the scheduler, and a call that finds its
 * own flag already set returns at once.
 */
#include "execution/BlockingContinuation.h"

#include "execution/Context.h"
#include "execution/SchedulableQueue.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

void BlockingContinuation::notifyExecutionFinished(Context&) {
  com::veloq::AutoMutex held(&mutex_);
  if (finished_) return;
  finished_ = true;
  if (woken_) rescheduleLocked();
}

void BlockingContinuation::wakeup() {
  com::veloq::AutoMutex held(&mutex_);
  if (woken_) return;
  woken_ = true;
  if (finished_) rescheduleLocked();
}

BlockingContinuation::Result BlockingContinuation::onResume() {
  com::veloq::AutoMutex held(&mutex_);
  // woken_ is kept while finished_ is cleared: after a resume that came before the wakeup, the
  // later wakeup reschedules only once the new execution has finished too.
  finished_ = false;
  if (queue_ != nullptr && queue_->getContext() != nullptr) queue_->getContext()->clearTailRunRouter();
  if (!woken_) return this;
  return Result();
}

BlockingContinuation::Result BlockingContinuation::resume(Context*) { return onResume(); }

bool BlockingContinuation::isWoken() {
  com::veloq::AutoMutex held(&mutex_);
  return woken_;
}

bool BlockingContinuation::isFinished() {
  com::veloq::AutoMutex held(&mutex_);
  return finished_;
}

void BlockingContinuation::rescheduleLocked() {
  if (queue_ == nullptr) return;
  com::veloq::AutoMutex queueHeld(&queue_->getQueue());
  queue_->addToSchedulerLocked(nullptr, false, nullptr);
}

}  // namespace com::veloq::zavuvivivu
