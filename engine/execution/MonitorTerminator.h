// MonitorTerminator: the job that ends, context by context, every instance
// of a monitor that is being deleted.
//
// Monitor::quiesce makes one terminator (execution count 1) and injects it
// into every context (Context::injectToAll). On each context execute()
// copies, under the name store's change locks and the context's instance
// lock, the (id, instance) pairs of the monitor's instances there, sorts
// them by ascending id and shuts them down one at a time with no lock held
// (MThread::cleanShutdown with the deletion flag, so that ondie is told
// "EPL_DELETED"). When an ondie or onunload action waits, the rest of the
// list waits with it in a MonitorTerminatorContinuation that the context
// resumes. At the end, or at once when the monitor is gone or has no
// instance in the context, the context frees its constant table of the
// monitor and drops its count of the terminator; the last context to do so
// deletes it.
//
//   auto* terminator = new MonitorTerminator(monitor->getId());
//   Context::injectToAll(terminator, true, false, false);
//
// Thread safety: one shared job run concurrently by every context; its
// count is atomic and everything else is read-only after construction.
// Each context's list and continuation belong to that context's thread.
#ifndef VQENGINE_EXECUTION_MONITORTERMINATOR_H
#define VQENGINE_EXECUTION_MONITORTERMINATOR_H

#include <atomic>
#include <cstdint>

#include "execution/Executor.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class MThread;

// A monitor instance with its id.
struct MThreadAndId {
  uint64_t id = 0;
  MThread* instance = nullptr;
};

// Orders pairs by their whole 64-bit instance id: ids are never reused, so
// two live instances never compare equal.
struct MThreadAndIdUtil {
  bool less(const MThreadAndId& a, const MThreadAndId& b) const { return a.id < b.id; }
};

using MThreadAndIdList = vqtl::Vector<MThreadAndId, MThreadAndIdUtil>;

class MonitorTerminator : public NotPersistentDistExecutor {
 public:
  explicit MonitorTerminator(uint32_t monitorId);
  ~MonitorTerminator() override;

  ExecResult execute(Context* context) override;
  // "Delete monitor: " and the monitor id in decimal.
  void toString(StringBuffer& out) override;
  // One profiler location, "MonitorTerminator(id)", shared by every
  // terminator and made on first use.
  int getProfilerNumber() override;

  uint32_t getMonitorId() const { return monitorId_; }

 private:
  friend class MonitorTerminatorContinuation;

  // Shuts the listed instances down from index on, skipping those that
  // left the context meanwhile. Answers the index of the instance whose
  // shutdown waits (its continuation in *waiting), or list.count() with
  // *waiting null when all are done.
  static unsigned long shutDownFrom(Context* context, const MThreadAndIdList& list, unsigned long index,
                                    Continuation<bool>** waiting);
  // The context is done with the monitor: frees its constant table and
  // drops the context's count of this job (which may delete it).
  void finish(Context* context);

  static std::atomic<unsigned> pEntry;
  const uint32_t monitorId_;
};

// The rest of one context's list, waiting on the shutdown of one instance
// (the inner continuation, owned; notifyExecutionFinished, takeReadLock and
// getState forward to it).
class MonitorTerminatorContinuation : public Continuation<Executor*> {
 public:
  // Takes over inner; copies list.
  MonitorTerminatorContinuation(Continuation<bool>* inner, const MThreadAndIdList& list, unsigned long index,
                                uint32_t monitorId, MonitorTerminator* terminator);
  ~MonitorTerminatorContinuation() override;

  // "MonitorTerminatorContinuation(" inner's text ")".
  void toString(StringBuffer& out) override;
  void notifyExecutionFinished(Context& context) override;
  bool takeReadLock() override;
  BaseContinuation::State getState() override;
  // Resumes the waiting shutdown; once it is done, goes on with the next
  // instance (waiting again in this same continuation when needed), and
  // after the last one finishes the terminator's work on the context.
  Result resume(Context* context) override;

 private:
  Continuation<bool>* inner_;
  MThreadAndIdList list_;
  unsigned long index_;
  uint32_t monitorId_;
  MonitorTerminator* terminator_;
};

}  // namespace com::veloq::zavuvivivu

#endif
