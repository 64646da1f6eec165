/*
 * Running the marker only gives back one reference; the waiter is woken by the destructor.
 */
#include "execution/WaitExecutor.h"

#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {

WaitExecutor::~WaitExecutor() { semaphore_->post(); }

Executor::ExecResult WaitExecutor::execute(Context*) {
  // This may drop the last reference and destroy the object, so no member may be used after it.
  decrExecRefCount();
  return {};
}

void WaitExecutor::toString(StringBuffer& out) { out << "Synchronization object"; }

}  // namespace com::veloq::zavuvivivu
