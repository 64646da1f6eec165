// FunctionExecutor: a job that runs a function on the context that runs it,
// for tests that must act on a context's own thread (arm its timers, read
// its time) through its queue, and helpers that wait for contexts.
//
//   double t = testsupport::runOn(context, [](Context* c) { return c->getTime(); });
//
// Thread safety: the job runs on the context's thread; the helpers are
// called from the test's thread, never from a context.
#ifndef VQENGINE_TESTSUPPORT_FUNCTIONEXECUTOR_H
#define VQENGINE_TESTSUPPORT_FUNCTIONEXECUTOR_H

#include <functional>
#include <utility>

#include "execution/Context.h"
#include "execution/Executor.h"

namespace com::veloq::zavuvivivu::testsupport {

class FunctionExecutor : public NotPersistentExecutor {
 public:
  explicit FunctionExecutor(std::function<void(Context*)> body) : body_(std::move(body)) {}
  // Runs the function, then frees the job.
  ExecResult execute(Context* context) override;
  // "function".
  void toString(StringBuffer& out) override;

 private:
  std::function<void(Context*)> body_;
};

// Queues body on context (waiting for room), then returns once everything
// queued before has run, body included.
void runOn(Context& context, std::function<void(Context*)> body);

// Waits until context is IDLE with an empty queue and its next timer time
// stored, as a run that emptied its queue leaves it.
void waitUntilIdle(Context& context);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
