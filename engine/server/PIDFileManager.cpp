#include "server/PIDFileManager.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq {

namespace {

struct VqFree {
  void operator()(char* text) const { vq_free(text); }
};
using NativePath = std::unique_ptr<char, VqFree>;

// Closes a descriptor on every way out unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// "" when dir exists as a directory or was made (mode 0700), else the reason.
std::string ensureDirectory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? "" : "Path already exists and is not a directory";
  }
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return "";
  return std::strerror(errno);
}

}  // namespace

std::string create_directories(const char* path) {
  if (std::strlen(path) >= PIDFileManager::kMaxPathBytes) return "Path too long";
  char buffer[PIDFileManager::kMaxPathBytes];
  std::strcpy(buffer, path);
  const std::string dir = ::dirname(buffer);
  // Each ancestor in turn, from the top down: iterative, so a path of
  // thousands of components needs no deep recursion.
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    if (dir[slash - 1] == '/') continue;
    std::string reason = ensureDirectory(dir.substr(0, slash));
    if (!reason.empty()) return reason;
  }
  return ensureDirectory(dir);
}

PIDFileManager::~PIDFileManager() {
  if (fd_ >= 0) ::close(fd_);
}

void PIDFileManager::open(const std::string& name) {
  if (name.empty()) return;
  auto fail = [&name](const std::string& reason) {
    throw std::runtime_error("Failed to create PID file " + name + ": " + reason);
  };
  if (name.size() >= kMaxPathBytes) fail("Path too long (4096 bytes or more)");
  if (name.find('\0') != std::string::npos) fail("Path contains a NUL character");

  char pid[16];
  std::snprintf(pid, sizeof pid, "%u", static_cast<unsigned>(vq_getProcessId()));
  NativePath path(vq_UTF8ToCstr(name.c_str()));
  if (!path) fail("Out of memory");
  if (std::strlen(path.get()) >= kMaxPathBytes) fail("Path too long (4096 bytes or more)");

  std::string reason = create_directories(path.get());
  if (!reason.empty()) fail(reason);

  int fd = ::open(path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  const bool created = fd >= 0;
  if (!created) {
    if (errno != EEXIST) fail(std::strerror(errno));
    fd = ::open(path.get(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail(std::strerror(errno));
  }
  FdGuard guard(fd);

  // The lock comes before the file is read or truncated: the file of a
  // server that still runs must stay as it is.
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (::fcntl(fd, F_SETLK, &lock) != 0 && (errno == EACCES || errno == EAGAIN)) {
    fail("Failed to lock PID file because it's open in another process");
  }
  // Any other lock failure (a file system without record locks) leaves the
  // file unlocked.

  if (!created) {
    char text[11];
    ssize_t got = ::read(fd, text, 10);
    if (got < 0) fail(std::strerror(errno));
    text[got] = '\0';
    char* end = nullptr;
    errno = 0;
    std::strtol(text, &end, 10);
    if (end == text || *end != '\0') fail("doesn't look like a PID file");
    if (errno != 0) fail(std::strerror(errno));
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) fail(std::strerror(errno));
  }

  const size_t length = std::strlen(pid);
  ssize_t wrote = ::write(fd, pid, length);
  if (wrote != static_cast<ssize_t>(length)) {
    std::string why = wrote < 0 ? std::strerror(errno) : "Short write";
    ::close(guard.release());
    ::unlink(path.get());
    fail(why);
  }
  fd_ = guard.release();
  name_ = name;
}

void PIDFileManager::remove() {
  if (name_.empty()) return;
  NativePath path(vq_UTF8ToCstr(name_.c_str()));
  if (path) ::unlink(path.get());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

}  // namespace com::veloq
