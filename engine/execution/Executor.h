// Executors: the jobs that contexts run on their own threads.
//
// Executor is one queued job; the context that takes it off its queue runs
// execute(context), which answers a Result<Executor*>: done, or pending on a
// continuation that the context resumes later; then, when the job asks for
// it, postexecute(context). A job that is not distributable belongs to one
// queue: decrExecRefCount() frees it.
//
// DistributableExecutor is one shared job that several queues hold at once
// (Context::injectToAll, a send to several contexts): it carries an
// execution count, 1 at construction, raised with incrExecRefCount(n) by the
// number of further holders; each holder drops one count with
// decrExecRefCount(), and the last one destroys the job (destroyThis) on the
// thread that dropped it. A job that must not be shared between contexts
// says so with needCopyAcrossContexts() and makes per-context copies with
// copyDistExec().
//
// A DistributableExecutor that keeps a TakenNotice (followBy; an event
// does) has it released by the holder that drops its last count, before
// the job is destroyed.
//
// NotPersistentExecutor and NotPersistentDistExecutor are jobs that are
// never written to a persistent queue: copyToPersisted() answers null.
//
// Thread safety: the execution count is atomic; everything else belongs to
// the thread that runs the job.
#ifndef VQENGINE_EXECUTION_EXECUTOR_H
#define VQENGINE_EXECUTION_EXECUTOR_H

#include <atomic>
#include <cstdint>

#include "engineclient/StringBuffer.h"
#include "execution/Continuation.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThreadRecoverer;
class TakenNotice;
struct CorrObjBaseConstructorArgs;
namespace persistence {
class DirtyableObject;
}  // namespace persistence

class Executor {
 public:
  // What running a job gives: done, or a continuation to resume.
  using ExecResult = Result<Executor*>;

  Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  virtual ~Executor();

  // The holder is done with the job; for a job that is not distributable
  // this frees it.
  virtual void decrExecRefCount();
  // Runs the job on context's thread.
  virtual ExecResult execute(Context* context) = 0;
  // Runs after execute (and its continuation) when the job asked for it;
  // done at once by default.
  virtual ExecResult postexecute(Context* context);
  // Whether the job is also an object value (an event); false by default.
  virtual bool isObject();
  // Appends a description of the job.
  virtual void toString(StringBuffer& out) = 0;
  // The profiler's job class; 0 for book-keeping jobs.
  virtual int getProfilerNumber();
  // Whether the job moves a context's time by a clock tick.
  virtual bool isIncrementalClockTick();
  // Whether an idle context may skip the job.
  virtual bool canIgnoreIdle();
  // Whether the job is always queued, never run by its sender in place.
  virtual bool alwaysPushesOntoQueues();
  // Whether the sender's thread may run the job in place of the target.
  virtual bool canAvoidThreadHop();
  // The persistent form of the job for a persistent queue, stored in *out
  // as an executor (see the subclasses); null when there is none.
  virtual persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args);
  // 1 for an event, 0 for any other job.
  virtual int getExecutorType();

  // At a restart: recovers the persisted executors (the queued spawns of
  // MThreadAdder) from recoverer.
  static void recoverObjects(MThreadRecoverer& recoverer);
};

// A job that is never written to a persistent queue.
class NotPersistentExecutor : public Executor {
 public:
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
};

class DistributableExecutor : public Executor {
 public:
  // Drops one count; the last one destroys the job.
  void decrExecRefCount() override;
  // Destroys the job once its last count is gone; deletes it by default.
  virtual void destroyThis();
  // Adds n to the execution count.
  virtual void incrExecRefCount(unsigned long n);
  // Whether each further context needs its own copy (copyDistExec) rather
  // than one more count on this job; false by default.
  virtual bool needCopyAcrossContexts();
  // A copy of the job with execution count 1; null when none was made.
  virtual DistributableExecutor* copyDistExec();

  // The current execution count (a snapshot; other holders may change it).
  unsigned long getExecRefCount() const { return execRefCount_.load(std::memory_order_acquire); }

  // Holds notice (one hold()) until the last count is dropped, in a job
  // that keeps one; a job keeps one notice at most. Before the job is
  // queued. By default the job keeps none and this does nothing.
  virtual void followBy(TakenNotice* notice) noexcept;

 protected:
  // The notice the job keeps, handed over once (null when none); the last
  // holder releases it.
  virtual TakenNotice* leaveNotice() noexcept;

 private:
  std::atomic<unsigned long> execRefCount_{1};
};

// A shared job that is never written to a persistent queue.
class NotPersistentDistExecutor : public DistributableExecutor {
 public:
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
