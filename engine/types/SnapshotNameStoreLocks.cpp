// SnapshotNameStoreLocks: a snapshot pass's hold on the name store.
#include "execution/SnapshotNameStoreLocks.h"

#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

bool SnapshotNameStoreLocks::waitUntilNoDeleters() { return NameStore::blockUntilNoDeleters(); }

// The count is loaded once without waiting, so the answer may be out of date by the time the
// caller uses it.
bool SnapshotNameStoreLocks::deletersRunning() { return NameStore::numDeleters.load() != 0; }

// Nothing is locked here: the caller receives a reference to the name store's own lock and must
// take and release it.
MultiReaderSingleWriter& SnapshotNameStoreLocks::eventNamesLock() { return NameStore::eventNamesLock; }

Mutex& SnapshotNameStoreLocks::nonEventMutex() { return NameStore::nonEventMutex; }

MultiReaderSingleWriter& SnapshotNameStoreLocks::nameStoreLock() { return NameStore::namestoreLock; }

}  // namespace com::veloq::zavuvivivu
