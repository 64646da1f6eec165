// UnixSystemCalls: putting a function of ours in place of a system call of
// SQLite's unix VFS, through the table it keeps of them, for the wrapper's
// watches on what SQLite does to files (RefusedOpens, FailedWrites).
//
// Thread safety: before any connection is opened (each watch installs
// itself once, from Database's constructor).
#ifndef VQCLIENT_SQLITE_UNIXSYSTEMCALLS_H
#define VQCLIENT_SQLITE_UNIXSYSTEMCALLS_H

#include <sqlite3.h>

namespace com::veloq::SQLite {

// Keeps the unix VFS's call name in original and puts replacement in its
// place; false, changing nothing, when there is no unix VFS with such a
// table or it has no call of that name.
template <typename Call>
bool replaceUnixSystemCall(const char* name, Call& original, Call replacement) {
  sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
  if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return false;
  original = reinterpret_cast<Call>(vfs->xGetSystemCall(vfs, name));
  if (original == nullptr) return false;
  return vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(replacement)) == SQLITE_OK;
}

}  // namespace com::veloq::SQLite

#endif
