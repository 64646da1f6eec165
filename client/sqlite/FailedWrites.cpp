// FailedWrites: recording writes in the unix VFS's system-call table.
#include "sqlite/FailedWrites.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "sqlite/UnixSystemCalls.h"

namespace com::veloq::SQLite::failedwrites {

namespace {

using PosixWrite = ssize_t (*)(int, const void*, size_t);
using PosixPwrite = ssize_t (*)(int, const void*, size_t, off_t);

// Null until install fills them; the recording functions call through these pointers without a
// check, so they must be set before a write reaches them.
PosixWrite systemWrite = nullptr;
PosixPwrite systemPwrite = nullptr;
PosixPwrite systemPwrite64 = nullptr;
thread_local int lastWriteError = 0;

ssize_t recorded(ssize_t written) {
  // errno is read right after the system call, before another call can overwrite it. The result
  // goes back unchanged, so SQLite still sees the failure.
  if (written < 0) lastWriteError = errno;
  return written;
}

ssize_t recordingWrite(int fd, const void* data, size_t length) { return recorded(systemWrite(fd, data, length)); }

ssize_t recordingPwrite(int fd, const void* data, size_t length, off_t offset) {
  return recorded(systemPwrite(fd, data, length, offset));
}

ssize_t recordingPwrite64(int fd, const void* data, size_t length, off_t offset) {
  return recorded(systemPwrite64(fd, data, length, offset));
}

}  // namespace

void install() {
  static std::once_flag once;
  // Were this to run twice, systemWrite could be handed recordingWrite itself, which would then
  // call itself without end.
  std::call_once(once, [] {
    replaceUnixSystemCall("write", systemWrite, &recordingWrite);
    replaceUnixSystemCall("pwrite", systemPwrite, &recordingPwrite);
    replaceUnixSystemCall("pwrite64", systemPwrite64, &recordingPwrite64);
  });
}

int takeLastError() {
  const int error = lastWriteError;
  lastWriteError = 0;
  return error;
}

}  // namespace com::veloq::SQLite::failedwrites
