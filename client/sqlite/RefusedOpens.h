// RefusedOpens: the files that SQLite could not open for writing, and the
// system's reason, so that a failed write can name them; and the modes of
// files that SQLite opens, kept as they are.
//
// SQLite opens a database or journal that it may not write read-only, and
// its writes then fail with EBADF; for an empty file it even sets the mode
// back first (robust_open), so that afterwards the file looks writable and
// nothing says what went wrong. Installed, this records the error of every
// open for writing that the system refuses, through the unix VFS's own
// system-call table, until an open for writing of the same path succeeds.
//
// SQLite also gives an empty journal it opens the mode of its database: a
// database made read-only would make its emptied journal read-only too, and
// the next transaction would fail on the journal, which nobody changed.
// Installed, this leaves the mode of a file that was there before SQLite
// opened it as it is (opened for writing, or read-only after SQLite was
// refused the write: a journal made read-only under a running connection
// keeps its mode); a file SQLite makes still gets the database's mode.
//
// Thread safety: install is called once, before any connection is opened
// (Database's constructor does it); the record is kept under a mutex.
#ifndef VQCLIENT_SQLITE_REFUSEDOPENS_H
#define VQCLIENT_SQLITE_REFUSEDOPENS_H

#include <string>

namespace com::veloq::SQLite::refusedopens {

// Puts the recording open and the mode-keeping fchmod in place of the
// unix VFS's; later calls do nothing.
void install();
// What refused the last open of path for writing: the file, or its folder
// when the file was not there to open (it could not be made), with the
// system's error; error 0 when that open succeeded or there was none. At
// most 64 paths are kept (the oldest go first).
struct Refusal {
  std::string refused;
  int error = 0;
};
Refusal lastRefusal(const std::string& path);

}  // namespace com::veloq::SQLite::refusedopens

#endif
