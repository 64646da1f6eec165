// RefusedOpens: a recording open in the unix VFS's system-call table.
#include "sqlite/RefusedOpens.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>

namespace com::veloq::SQLite::refusedopens {

namespace {

constexpr size_t kKept = 64;

using PosixOpen = int (*)(const char*, int, int);

PosixOpen systemOpen = nullptr;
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
  const int fd = systemOpen(path, flags, mode);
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

}  // namespace

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
    systemOpen = reinterpret_cast<PosixOpen>(vfs->xGetSystemCall(vfs, "open"));
    if (systemOpen == nullptr) return;
    vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(recordingOpen));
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
