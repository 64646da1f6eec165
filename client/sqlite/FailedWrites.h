// FailedWrites: the system's error of the last write that SQLite's unix VFS
// made on this thread, so that a full disk is named as the system names it.
//
// SQLite reports a write that the file system refuses for want of room as
// SQLITE_FULL and drops the system's error with it (ENOSPC is "not a
// system error" to it), so "database or disk is full" says neither which
// nor why. Installed, this records the error of every write of the unix
// VFS, through its own system-call table, for the thread that made it:
// the connection's error, thrown on the thread that ran the statement, can
// then give it. A later write that succeeds keeps the record: SQLite puts
// back the pages of the transaction from its journal (writes that succeed)
// before it reports the failure.
//
// Thread safety: install is called once, before any connection is opened
// (Database's constructor does it); the record is each thread's own.
#ifndef VQCLIENT_SQLITE_FAILEDWRITES_H
#define VQCLIENT_SQLITE_FAILEDWRITES_H

namespace com::veloq::SQLite::failedwrites {

// Puts the recording writes in place of the unix VFS's; later calls do
// nothing.
void install();
// The errno of this thread's last failed write through the unix VFS
// (ENOSPC, EDQUOT, EFBIG) since the previous call, or 0; the record is
// cleared, so that a failure is given to one error only.
int takeLastError();

}  // namespace com::veloq::SQLite::failedwrites

#endif
