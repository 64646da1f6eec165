// A context's suspension: the rest of an interrupted batch
// (ContextContinuation) and the wait for a stop-the-world writer
// (SuspendedContinuation); see ContextContinuations.h.
#include "execution/ContextContinuations.h"

#include <algorithm>

#include "execution/ContextSteps.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

// ------------------------------------------------------------ ContextContinuation

Context::ContextContinuation::ContextContinuation(Context& context, Executor* const* batch, unsigned long count,
                                                  unsigned long next, Continuation<Executor*, void>* inner,
                                                  Executor* pending, bool forWriter)
    : Base(inner), context_(context), count_(count), next_(next), pending_(pending), forWriter_(forWriter) {
  if (batch != nullptr) {
    // Room for a whole batch: the loop that goes on here takes its next
    // batches into the same array.
    batch_.reset(new Executor*[kBatchSize]);
    std::copy(batch, batch + count, batch_.get());
  }
}

Context::ContextContinuation::~ContextContinuation() {
  releaseReadLock();
  if (batch_ != nullptr) context_.releaseExecutors(batch_.get(), next_, count_, true);
}

bool Context::ContextContinuation::takeReadLock() {
  if (holdsReadLock_) return true;
  if (forWriter_ && inner_ != nullptr) {
    if (!inner_->takeReadLock()) return false;
  } else if (writerGate_ != nullptr) {
    if (!writerGate_->takeReadLock()) return false;
    writerGate_.reset();
  } else {
    if (!Base::takeReadLock()) return false;
    if (!Context::mrsw.tryReadLock()) {
      AutoMutex notifier(&suspensionNotifier);
      if (!Context::mrsw.tryReadLock()) {
        // Registered while the notifier's mutex is held, so the writer's
        // release cannot pass unseen; this run ends now.
        writerGate_ = std::make_unique<SuspendedContinuation>(context_, false);
        writerGate_->notifyExecutionFinished(context_);
        context_.setRunningState(BaseContinuation::SUSPENDED);
        return false;
      }
    }
  }
  holdsReadLock_ = true;
  return true;
}

void Context::ContextContinuation::suspendAgain(Context& context) {
  if (!context.takeGaveWayInUnit()) releaseReadLock();
}

void Context::ContextContinuation::releaseReadLock() {
  if (!holdsReadLock_) return;
  holdsReadLock_ = false;
  Context::mrsw.readUnlock();
}

Context::ContextContinuation::Result Context::ContextContinuation::resume(Context* context) {
  InnerResult r = context_steps::runLogged([&] { return resumeInner(context); }, context_steps::kUnitOfWork);
  if (!r.isDone()) {
    suspendAgain(*context);
    return this;
  }
  if (inner_ != nullptr) {
    // It threw: it counts as done.
    delete inner_;
    inner_ = nullptr;
  }
  forWriter_ = false;
  if (r.value() != nullptr) pending_ = r.value();
  if (Continuation<Executor*, void>* waiting = context->finishUnit(pending_)) {
    inner_ = waiting;
    suspendAgain(*context);
    return this;
  }
  if (batch_ == nullptr) return Result();
  // The batch passes to the loop, which answers the continuation that holds
  // what is left of it, if any: this one no longer holds anything.
  context->forgetContinuation(this);
  // The read lock passes to the batch loop, which releases it when the run
  // ends; the executors still to run pass to it (or to the continuation it
  // answers, which copies them).
  const bool resuming = holdsReadLock_;
  holdsReadLock_ = false;
  Continuation<Executor*, void>* rest = context->runBatch(batch_.get(), count_, next_, resuming);
  count_ = next_ = 0;
  return rest;
}

void Context::ContextContinuation::toString(StringBuffer& out) {
  out << "ContextContinuation(";
  Base::toString(out);
  out << ")";
}

// ------------------------------------------------------------ SuspendedContinuation

Context::SuspendedContinuation::SuspendedContinuation(Context& context, bool holdsReadLock)
    : context_(context), holdsReadLock_(holdsReadLock) {
  registered_ = suspensionNotifier.addListener(this);
}

Context::SuspendedContinuation::~SuspendedContinuation() {
  if (holdsReadLock_) Context::mrsw.readUnlock();
  AutoMutex notifier(&suspensionNotifier);
  bool registered;
  {
    AutoMutex held(&mutex_);
    registered = registered_;
  }
  // Waits for a notification under way, which must not find it gone.
  if (registered) suspensionNotifier.removeListener(this);
}

void Context::SuspendedContinuation::toString(StringBuffer& out) {
  out << "SuspendedContinuation(" << context_.getName().c_str() << ")";
}

void Context::SuspendedContinuation::reschedule() {
  AutoMutex queueHeld(&context_.getQueue());
  context_.addToSchedulerLocked(nullptr, false, nullptr);
}

void Context::SuspendedContinuation::notify() {
  AutoMutex held(&mutex_);
  // The notifier forgets its observers as it tells them.
  registered_ = false;
  if (woken_) return;
  woken_ = true;
  if (executionFinished_) reschedule();
}

void Context::SuspendedContinuation::notifyExecutionFinished(Context&) {
  if (holdsReadLock_) {
    holdsReadLock_ = false;
    Context::mrsw.readUnlock();
  }
  AutoMutex held(&mutex_);
  if (executionFinished_) return;
  executionFinished_ = true;
  if (woken_) reschedule();
}

bool Context::SuspendedContinuation::takeReadLock() {
  if (!Context::mrsw.tryReadLock()) {
    AutoMutex notifier(&suspensionNotifier);
    if (!Context::mrsw.tryReadLock()) {
      // The writer is still about: wait for its next notification.
      context_.setRunningState(BaseContinuation::SUSPENDED);
      AutoMutex held(&mutex_);
      woken_ = false;
      executionFinished_ = true;
      if (!registered_) registered_ = suspensionNotifier.addListener(this);
      return false;
    }
  }
  AutoMutex notifier(&suspensionNotifier);
  bool registered;
  {
    AutoMutex held(&mutex_);
    registered = registered_;
  }
  if (registered) {
    if (!suspensionNotifier.removeListener(this)) {
      // A notification is under way; it reschedules the context.
      context_.setRunningState(BaseContinuation::SUSPENDED);
      Context::mrsw.readUnlock();
      return false;
    }
    AutoMutex held(&mutex_);
    registered_ = false;
  }
  return true;
}

Context::SuspendedContinuation::Result Context::SuspendedContinuation::resume(Context*) {
  AutoMutex held(&mutex_);
  return Result();
}

}  // namespace com::veloq::zavuvivivu
