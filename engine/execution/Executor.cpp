/*
 * Supplies the answers a job gives when it overrides nothing, and the counting that ends a shared
 * job's life. A plain job is deleted by its first decrExecRefCount(), a distributable one by its
 * last, which goes through leaveNotice() and then destroyThis(). A holder that has dropped its
 * count must not touch the job again.
 */
#include "execution/Executor.h"

#include "execution/MThreadAdder.h"
#include "execution/TakenNotice.h"

namespace com::veloq::zavuvivivu {

Executor::~Executor() = default;

void Executor::decrExecRefCount() { delete this; }

Executor::ExecResult Executor::postexecute(Context*) { return {}; }

bool Executor::isObject() { return false; }

int Executor::getProfilerNumber() { return 0; }

bool Executor::isIncrementalClockTick() { return false; }

bool Executor::canIgnoreIdle() { return false; }

bool Executor::alwaysPushesOntoQueues() { return false; }

bool Executor::canAvoidThreadHop() { return false; }

persistence::DirtyableObject* Executor::copyToPersisted(Executor**, const CorrObjBaseConstructorArgs&) {
  return nullptr;
}

int Executor::getExecutorType() { return 0; }

void Executor::recoverObjects(MThreadRecoverer& recoverer) { MThreadAdder::recoverObjects(recoverer); }

persistence::DirtyableObject* NotPersistentExecutor::copyToPersisted(Executor**, const CorrObjBaseConstructorArgs&) {
  return nullptr;
}

// With two holders, the first drop leaves 1 and the second finds 1 and destroys. If both load 2,
// fetch_sub answers 2 and 1, so still only one destroys.
void DistributableExecutor::decrExecRefCount() {
  // A count of 1 is the caller's own: no other holder is left to change it,
  // so the last holder skips the atomic decrement.
  if (execRefCount_.load(std::memory_order_acquire) == 1 ||
      execRefCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (TakenNotice* notice = leaveNotice()) notice->release();
    destroyThis();
  }
}

void DistributableExecutor::followBy(TakenNotice*) noexcept {}

TakenNotice* DistributableExecutor::leaveNotice() noexcept { return nullptr; }

void DistributableExecutor::destroyThis() { delete this; }

// The caller must hold a count and add before handing the job on, or a quick holder could drop the
// last one first.
void DistributableExecutor::incrExecRefCount(unsigned long n) {
  execRefCount_.fetch_add(n, std::memory_order_relaxed);
}

bool DistributableExecutor::needCopyAcrossContexts() { return false; }

DistributableExecutor* DistributableExecutor::copyDistExec() { return nullptr; }

persistence::DirtyableObject* NotPersistentDistExecutor::copyToPersisted(Executor**,
                                                                         const CorrObjBaseConstructorArgs&) {
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu
