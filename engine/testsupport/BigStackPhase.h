// testsupport::BigStackPhase: a compilation phase given as a function, run
// as a job of the compiler pool on its big-stack workers, for tests of the
// pool and of walks too deep for a test thread's stack.
//
//   testsupport::runWaited(nullptr, [&] { ... });
//
// Thread safety: as Compiler::BigStackJob.
#ifndef VQENGINE_TESTSUPPORT_BIGSTACKPHASE_H
#define VQENGINE_TESTSUPPORT_BIGSTACKPHASE_H

#include <functional>

#include "compiler/BigStackJob.h"
#include "compiler/Compiler.h"

namespace com::veloq::zavuvivivu::testsupport {

// A job whose phase is a function.
class FunctionJob : public Compiler::BigStackJob {
 public:
  FunctionJob(Compiler* compilation, std::function<void()> phase)
      : BigStackJob(compilation), phase_(std::move(phase)) {}

 protected:
  void runImpl() override { phase_(); }

 private:
  std::function<void()> phase_;
};

// Runs phase as a waited job of compilation (may be null).
void runWaited(Compiler* compilation, std::function<void()> phase);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
