// Executors: the jobs that contexts run on their own threads.
//
// Executor is one queued job; Context runs execute(context) on its thread.
// DistributableExecutor is one shared job queued on several contexts at once
// (Context::injectToAll): it carries an execution count, raised by the number
// of extra contexts that will run it, and each context's run ends by dropping
// one count with decrExecRefCount(), which destroys the job (destroyThis) when
// the count reaches 0, on the thread that dropped the last count.
// NotPersistentDistExecutor is such a job that is never persisted.
//
// Thread safety: the execution count is atomic; everything else belongs to
// the thread that runs the job.
#ifndef VQENGINE_EXECUTION_EXECUTOR_H
#define VQENGINE_EXECUTION_EXECUTOR_H

#include <atomic>

#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu {

class Context;

class Executor {
 public:
  Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  virtual ~Executor();

  // Runs the job on context's thread.
  virtual void execute(Context* context) = 0;
  // Appends a description of the job.
  virtual void toString(StringBuffer& out) = 0;
  // The profiler's job class; 0 for book-keeping jobs.
  virtual int getProfilerNumber() { return 0; }
  // Whether an idle context may skip the job.
  virtual bool canIgnoreIdle() { return true; }
};

class DistributableExecutor : public Executor {
 public:
  // Adds n to the execution count (1 at construction).
  virtual void incrExecRefCount(unsigned long n) { execRefCount_.fetch_add(n, std::memory_order_relaxed); }
  // Drops one count; the last one destroys the job.
  virtual void decrExecRefCount() {
    if (execRefCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyThis();
  }
  virtual void destroyThis() { delete this; }

 private:
  std::atomic<unsigned long> execRefCount_{1};
};

class NotPersistentDistExecutor : public DistributableExecutor {};

}  // namespace com::veloq::zavuvivivu

#endif
