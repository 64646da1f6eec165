// FailedWrites: recording writes in the unix VFS's system-call table.
#include "sqlite/FailedWrites.h"

#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace com::veloq::SQLite::failedwrites {

namespace {

using PosixWrite = ssize_t (*)(int, const void*, size_t);
using PosixPwrite = ssize_t (*)(int, const void*, size_t, off_t);

PosixWrite systemWrite = nullptr;
PosixPwrite systemPwrite = nullptr;
PosixPwrite systemPwrite64 = nullptr;
thread_local int lastWriteError = 0;

ssize_t recorded(ssize_t written) {
  lastWriteError = written < 0 ? errno : 0;
  return written;
}

ssize_t recordingWrite(int fd, const void* data, size_t length) { return recorded(systemWrite(fd, data, length)); }

ssize_t recordingPwrite(int fd, const void* data, size_t length, off_t offset) {
  return recorded(systemPwrite(fd, data, length, offset));
}

ssize_t recordingPwrite64(int fd, const void* data, size_t length, off_t offset) {
  return recorded(systemPwrite64(fd, data, length, offset));
}

// Replaces the call name of vfs with replacement, keeping the system's in
// original; leaves a call the VFS lacks alone.
template <typename Call>
void replace(sqlite3_vfs* vfs, const char* name, Call& original, Call replacement) {
  original = reinterpret_cast<Call>(vfs->xGetSystemCall(vfs, name));
  if (original != nullptr) vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(replacement));
}

}  // namespace

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
    replace(vfs, "write", systemWrite, recordingWrite);
    replace(vfs, "pwrite", systemPwrite, recordingPwrite);
    replace(vfs, "pwrite64", systemPwrite64, recordingPwrite64);
  });
}

int lastError() { return lastWriteError; }

}  // namespace com::veloq::SQLite::failedwrites
