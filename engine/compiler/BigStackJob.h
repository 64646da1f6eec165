// Compiler::BigStackJob: one phase of a compilation carried to the compiler
// pool, whose workers have stacks deep enough for the recursive parser and
// tree walkers. A concrete job holds the compilation it works for and runs
// one of its phases in runImpl.
//
// run(true) waits for the job under Compiler::bigStackMutex, so waited jobs
// of the whole process run one after another; it returns once the worker
// is back in the pool, so the next waited job finds it idle and no thread
// is started for it. run(false) only queues the job.
// Nothing a phase throws leaves the worker: for a compilation it becomes an
// error problem without position, and the waiter is released on every path.
//
// Thread safety: run may be called from any thread but a pool worker (a
// waited job would wait for itself); runImpl runs on a pool worker.
#ifndef VQENGINE_COMPILER_BIGSTACKJOB_H
#define VQENGINE_COMPILER_BIGSTACKJOB_H

#include "compiler/Compiler.h"
#include "threads/Job.h"
#include "threads/ThreadLocal.h"

namespace com::veloq::zavuvivivu {

class Compiler::BigStackJob : public com::veloq::Job {
 public:
  // compilation: whose problems record a failure of the phase; may be null.
  // Jobs are made with new: the pool and run() hold references.
  explicit BigStackJob(Compiler* compilation) : compilation_(compilation) {}

  // Queues the job on the pool; with wait, returns once it has run. Throws
  // ZavuvivivuException ("OtherInternalException") "Zavuvivivu is shutting
  // down" after Compiler::release().
  void run(bool wait);

  // What the pool worker runs: runImpl with compilerJob set to this job.
  void runJob() final;

  // On a pool worker, the job it is running; null elsewhere (code that must
  // know whether it runs inside a compilation asks it).
  static com::veloq::ThreadLocal<BigStackJob> compilerJob;

 protected:
  // The phase.
  virtual void runImpl() = 0;
  // Called on every way out of runJob, after a failure of runImpl was
  // recorded and before a waiter is released: a job that signals its end
  // by itself (an unwaited one) does so here. Must not throw.
  virtual void finished() noexcept {}

 private:
  Compiler* compilation_;
};

}  // namespace com::veloq::zavuvivivu

#endif
