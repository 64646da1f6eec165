// PersistenceSnapshotCallback: what a component outside the persistent ROZ
// state (the Java transports) registers to keep its own state in step with
// the engine's snapshots. snapshot() is called while every context is held
// at the snapshot point; lock() and then unlock() bracket the moment the
// store takes its snapshot of the tables; postCommit() follows once that
// snapshot is durable. lastSnapshotTaken() follows the store's snapshot of
// the tables in the last snapshot the engine takes (a stop's): what a
// component records after it is in no snapshot. lock, unlock and
// lastSnapshotTaken do nothing unless overridden.
//
// Thread safety: every call comes from the persistence thread, one at a
// time.
#ifndef VQENGINE_PERSISTENCE_PERSISTENCESNAPSHOTCALLBACK_H
#define VQENGINE_PERSISTENCE_PERSISTENCESNAPSHOTCALLBACK_H

namespace com::veloq::zavuvivivu {

class PersistenceSnapshotCallback {
 public:
  virtual ~PersistenceSnapshotCallback() = default;
  virtual void snapshot() = 0;
  virtual void postCommit() = 0;
  virtual void lock() {}
  virtual void unlock() {}
  virtual void lastSnapshotTaken() {}
};

}  // namespace com::veloq::zavuvivivu

#endif
