// SnapshotNameStoreLocks: what a snapshot pass holds of the name store,
// which the type layer owns: it waits until no deletion is in flight, then
// takes the store's three locks for writing (in the store's order: the
// event-names lock, the non-event mutex, the name-store lock) and checks
// that no deleter started meanwhile. Defined with the name store
// (types/SnapshotNameStoreLocks.cpp), so the persistence thread names
// neither the store nor its members.
//
//   SnapshotNameStoreLocks::waitUntilNoDeleters();
//   AutoReaderWriter names(SnapshotNameStoreLocks::eventNamesLock());
//
// Thread safety: any thread; the locks are the store's own, with its order
// and contracts.
#ifndef VQENGINE_EXECUTION_SNAPSHOTNAMESTORELOCKS_H
#define VQENGINE_EXECUTION_SNAPSHOTNAMESTORELOCKS_H

namespace com::veloq {
class MultiReaderSingleWriter;
class Mutex;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

// Defined in types/SnapshotNameStoreLocks.cpp, beside the name store whose
// locks these are.
class SnapshotNameStoreLocks {
 public:
  // Returns true once no deletion or deleter job is in flight, false when
  // the calling thread's give-up (BoundedWait) or the stop's deadline
  // passes first.
  static bool waitUntilNoDeleters();
  // Whether a deletion or deleter job is in flight (read under the locks).
  static bool deletersRunning();
  // The store's locks, in the order a pass takes them.
  static MultiReaderSingleWriter& eventNamesLock();
  static Mutex& nonEventMutex();
  static MultiReaderSingleWriter& nameStoreLock();
};

}  // namespace com::veloq::zavuvivivu

#endif
