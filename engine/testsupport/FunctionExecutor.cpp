#include "testsupport/FunctionExecutor.h"

#include <thread>

#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::testsupport {

Executor::ExecResult FunctionExecutor::execute(Context* context) {
  body_(context);
  decrExecRefCount();
  return {};
}

void FunctionExecutor::toString(StringBuffer& out) { out << "function"; }

void runOn(Context& context, std::function<void(Context*)> body) {
  context.inject(new FunctionExecutor(std::move(body)), false);
  context.drainQueue();
}

void waitUntilIdle(Context& context) {
  for (;;) {
    // The state is read under the queue lock by getRunningState itself; a
    // run sets the next timer time before it leaves the queue IDLE.
    if (context.getRunningState() == BaseContinuation::IDLE) {
      com::veloq::AutoMutex held(&context.getQueue());
      if (context.getNextTimerTime() >= 0 && context.qSize() == 0) return;
    }
    std::this_thread::yield();
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport
