/*
 * Carries a send that found its target full until the target can be tried again. The executor
 * stays in this object while the sender waits; a resume passes it back to injectFrom, and
 * destruction without that disposes of it through the target.
 */
#include "execution/InjectContinuation.h"

#include <string>
#include <utility>

#include "execution/BlockingContinuation.h"
#include "execution/Executor.h"
#include "execution/SafeWait.h"

namespace com::veloq::zavuvivivu {

InjectContinuation::InjectContinuation(SchedulableQueue* from, SchedulableQueue::QueueRef target, Executor* executor,
                                       const SchedulableQueue::Position& where, bool deferSchedule, bool isSpawn,
                                       uint64_t spawnId, BlockingContinuation* blocking,
                                       SchedulableQueue::WaitEntry waitEntry)
    : from_(from),
      target_(std::move(target)),
      executor_(executor),
      where_(where),
      deferSchedule_(deferSchedule),
      isSpawn_(isSpawn),
      spawnId_(spawnId),
      blocking_(blocking),
      waitEntry_(waitEntry) {}

InjectContinuation::~InjectContinuation() {
  // A sender that died before resuming: nothing may keep naming the queues
  // (whySlow and the cycle test read the registry), and the executor would
  // otherwise leak.
  SchedulableQueue::SafeWait::finish(waitEntry_);
  delete blocking_;
  // Null once resume has handed the executor on, so it is not disposed of a second time.
  if (executor_ != nullptr) {
    target_->forgetWaitingSend(&executor_);
    target_->dispose(executor_);
  }
}

bool InjectContinuation::hasWaitEntry() const { return waitEntry_ != SchedulableQueue::SafeWait::end_i(); }

void InjectContinuation::toString(StringBuffer& out) {
  out << "InjectContinuation(from:" << (from_ != nullptr ? from_->getName().c_str() : "NULL") << ", "
      << (isSpawn_ ? "spawn-to" : "enqueue-to") << ", to:" << target_->getName().c_str() << " ["
      << std::to_string(target_->getId()).c_str() << "])";
}

void InjectContinuation::notifyExecutionFinished(Context& context) {
  if (blocking_ != nullptr) blocking_->notifyExecutionFinished(context);
}

InjectContinuation::Result InjectContinuation::resume(Context* context) {
  if (blocking_ != nullptr) {
    Result waited = blocking_->resume(context);
    // Still waiting: the executor and the wait registration stay in place, and the holder resumes
    // this same object again.
    if (!waited.isDone()) return this;
    delete blocking_;
    blocking_ = nullptr;
  }
  SchedulableQueue::SafeWait::finish(waitEntry_);
  // Must come before the executor is read: while the slot is recorded, a snapshot may put a
  // persistent copy in it.
  target_->forgetWaitingSend(&executor_);
  Executor* executor = executor_;
  // Ownership leaves with the retry; if that finds the target full too, the result carries a new
  // continuation.
  executor_ = nullptr;
  return target_->injectFrom(from_, executor, where_, true, deferSchedule_, isSpawn_, spawnId_);
}

}  // namespace com::veloq::zavuvivivu
