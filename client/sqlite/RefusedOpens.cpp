// RefusedOpens: a recording open in the unix VFS's system-call table.
#include "sqlite/RefusedOpens.h"

#include <fcntl.h>
#include <sqlite3.h>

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
// (path, error), oldest first.
std::deque<std::pair<std::string, int>> refusals;

void record(const char* path, int error) {
  std::lock_guard<std::mutex> lock(recordMutex);
  for (auto it = refusals.begin(); it != refusals.end(); ++it) {
    if (it->first == path) {
      refusals.erase(it);
      break;
    }
  }
  if (error == 0) return;
  if (refusals.size() == kKept) refusals.pop_front();
  refusals.emplace_back(path, error);
}

int recordingOpen(const char* path, int flags, int mode) {
  const int fd = systemOpen(path, flags, mode);
  if ((flags & O_ACCMODE) == O_RDONLY || path == nullptr) return fd;
  const int error = errno;
  record(path, fd < 0 ? error : 0);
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

int lastRefusal(const std::string& path) {
  std::lock_guard<std::mutex> lock(recordMutex);
  for (const auto& [refused, error] : refusals) {
    if (refused == path) return error;
  }
  return 0;
}

}  // namespace com::veloq::SQLite::refusedopens
