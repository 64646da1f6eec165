// MThread::ForceGC: the job that collects monitor instances of a context.
//
// Queued on every context by the engine's force-GC request (onlyDirty false;
// one job for all monitors, or one per monitor named) and by the persistence
// thread before a snapshot (all monitors, onlyDirty true: only instances
// whose rows are dirty). Each collection is MThread::reallygc, which skips
// an instance that neither ran nor allocated since its last collection. A
// job copied into a persistent queue is cancelled: a collection queued for
// a snapshot never runs after recovery. A monitor name that names no
// instance of the context does nothing there.
//
//   Context::injectToAll(new MThread::ForceGC("", false), false, false, false);
//
// Thread safety: runs on the context's thread, holding the context's
// instances lock while it walks the instances.
#ifndef VQENGINE_EXECUTION_FORCEGC_H
#define VQENGINE_EXECUTION_FORCEGC_H

#include <string>

#include "execution/Executor.h"
#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

class MThread::ForceGC : public NotPersistentDistExecutor {
 public:
  // monitorName: the full name of the monitor whose instances to collect;
  // empty for all monitors.
  ForceGC(std::string monitorName, bool onlyDirty);
  ~ForceGC() override;

  ExecResult execute(Context* context) override;
  // "ForceGC of <monitor name>" or "ForceGC of all monitors".
  void toString(StringBuffer& out) override;
  // No persisted copy; a job for a snapshot (onlyDirty) is cancelled.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
  // A job for a snapshot (onlyDirty) goes into a full queue at once: the
  // snapshot must not wait for room behind the backlog it is to keep.
  bool alwaysPushesOntoQueues() override { return onlyDirty_; }

  // Collects every instance of context (with onlyDirty, only dirty ones);
  // takes the context's instances lock.
  static void gcAll(Context* context, bool onlyDirty);

  bool isCancelled() const { return cancelled_; }

 private:
  // gcAll with the instances lock already held.
  static void gcAllLocked(Context* context, bool onlyDirty);

  std::string monitorName_;
  bool onlyDirty_;
  bool cancelled_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
