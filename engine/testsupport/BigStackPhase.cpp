/*
 * Runs a function as a heap-allocated compiler job, with an IntrusivePtr holding a reference until
 * run returns.
 */
#include "testsupport/BigStackPhase.h"

#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::testsupport {

void runWaited(Compiler* compilation, std::function<void()> phase) {
  com::veloq::IntrusivePtr<FunctionJob> job(new FunctionJob(compilation, std::move(phase)), "test");
  job->run(true);
}

}  // namespace com::veloq::zavuvivivu::testsupport
