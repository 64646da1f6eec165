// ContextBlocker: a job that holds a context's thread from the moment it
// runs until the test releases it, so that what is queued after it stays
// queued (or in the context's batch) meanwhile.
//
//   testsupport::ContextBlocker blocker(context);  // returns once it runs
//   context.enqueue(job);                          // stays queued
//   blocker.release();
//
// The job shares its semaphores with the blocker, so the blocker may go
// before the job has finished. Release it before the context goes. No
// wait is without a bound: the blocker throws when the job has not run
// within kBound, and the job gives way of itself after it. The job stands
// for a unit of work that never gives way, as an action that loops: it
// looks neither at the stop's deadline nor at a thread's give-up, so a test
// of those bounds sees them end the waits behind it, not the job.
//
// Thread safety: make and release on the test's thread; the job runs on the
// context's.
#ifndef VQENGINE_TESTSUPPORT_CONTEXTBLOCKER_H
#define VQENGINE_TESTSUPPORT_CONTEXTBLOCKER_H

#include <chrono>
#include <memory>
#include <stdexcept>

#include "execution/Context.h"
#include "testsupport/FunctionExecutor.h"
#include "threads/BoundedWait.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu::testsupport {

class ContextBlocker {
 public:
  static constexpr std::chrono::seconds kBound{60};
  explicit ContextBlocker(Context& context) : state_(std::make_shared<State>()) {
    context.enqueue(new FunctionExecutor([state = state_](Context*) {
      state->running.post();
      state->release.wait(static_cast<unsigned long>(std::chrono::milliseconds(kBound).count()));
    }));
    if (!BoundedWait::within(kBound).take(state_->running)) {
      throw std::runtime_error("the blocking job did not run within 60 s");
    }
  }
  void release() { state_->release.post(); }

 private:
  struct State {
    Semaphore running{0};
    Semaphore release{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
