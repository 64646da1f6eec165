// RefusedOpens: a recording open in the unix VFS's system-call table.
#include "sqlite/RefusedOpens.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>

#include "sqlite/UnixSystemCalls.h"

namespace com::veloq::SQLite::refusedopens {

namespace {

constexpr size_t kKept = 64;

using PosixOpen = int (*)(const char*, int, int);
using PosixFchmod = int (*)(int, mode_t);

PosixOpen systemOpen = nullptr;
PosixFchmod systemFchmod = nullptr;
// The last descriptor this thread's VFS opened for writing of a file that
// was there before the open (-1 for none): SQLite sets the mode of the file
// it has just opened, at once and on the same thread.
thread_local int openedExisting = -1;
std::mutex recordMutex;
// By path, oldest first.
std::deque<std::pair<std::string, Refusal>> refusals;

void record(const char* path, Refusal refusal) {
  std::lock_guard<std::mutex> lock(recordMutex);
  for (auto it = refusals.begin(); it != refusals.end(); ++it) {
    if (it->first == path) {
      refusals.erase(it);
      break;
    }
  }
  if (refusal.error == 0) return;
  if (refusals.size() == kKept) refusals.pop_front();
  refusals.emplace_back(path, std::move(refusal));
}

// The folder of path ("." for a bare name).
std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int recordingOpen(const char* path, int flags, int mode) {
  // An open without O_CREAT opens only a file that was there: SQLite's
  // read-only retry of a journal it may not write is one.
  struct stat before;
  const bool existed = path != nullptr && ((flags & O_CREAT) == 0 || stat(path, &before) == 0);
  const int fd = systemOpen(path, flags, mode);
  openedExisting = existed && fd >= 0 ? fd : -1;
  if ((flags & O_ACCMODE) == O_RDONLY || path == nullptr) return fd;
  const int error = errno;
  if (fd >= 0) {
    record(path, {});
  } else {
    struct stat status;
    const bool there = stat(path, &status) == 0;
    record(path, {there ? std::string(path) : folderOf(path), error});
  }
  errno = error;
  return fd;
}

// SQLite gives an empty file it opens the database's mode (so that a
// journal it makes is writable by whoever may write the database). A file
// that was there keeps its own: one made by this open still gets it.
int modeKeepingFchmod(int fd, mode_t mode) {
  if (fd == openedExisting) {
    openedExisting = -1;
    return 0;
  }
  return systemFchmod(fd, mode);
}

}  // namespace

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    replaceUnixSystemCall("open", systemOpen, &recordingOpen);
    replaceUnixSystemCall("fchmod", systemFchmod, &modeKeepingFchmod);
  });
}

Refusal lastRefusal(const std::string& path) {
  std::lock_guard<std::mutex> lock(recordMutex);
  for (const auto& [opened, refusal] : refusals) {
    if (opened == path) return refusal;
  }
  return {};
}

}  // namespace com::veloq::SQLite::refusedopens
