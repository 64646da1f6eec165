#include "execution/MonitorDependantsRecovery.h"

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"

namespace com::veloq::zavuvivivu {

Executor::ExecResult MonitorDependantsRecovery::execute(Context* context) {
  auto work = std::make_shared<Work>();
  work->action = action_;
  for (MThread* instance : context->copyMThreads()) {
    MonitorRecord* monitor = instance->getMonitorRecord();
    if (monitor != nullptr && monitor->isPersistent()) work->instances.push_back(instance);
  }
  // The work holds all that the rest needs: this context is done with the
  // shared job, and the last context to run it frees it.
  decrExecRefCount();
  Result<void> done = handleRecoverableDependants(work, 0);
  if (done.isDone()) return ExecResult();
  return new Continuation<Executor*>::From<Continuation<void>>(done.continuation());
}

Result<void> MonitorDependantsRecovery::handleRecoverableDependants(const std::shared_ptr<const Work>& work,
                                                                    size_t from) {
  for (size_t i = from; i < work->instances.size(); ++i) {
    Result<void> handled = work->instances[i]->handleRecoverable(work->action.c_str());
    // The chain holds the work until its last instance has been handled.
    if (!handled.isDone()) {
      return handled.then([work, i] { return handleRecoverableDependants(work, i + 1); });
    }
  }
  return {};
}

void MonitorDependantsRecovery::toString(StringBuffer& out) { out << "execute " << action_.c_str(); }

}  // namespace com::veloq::zavuvivivu
