#include "logging/FileWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/Hash.h"
#include "vqtl/HashMap.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::logging {

namespace {

using Lookup = vqtl::HashMap<FileWrapper*, FileWrapper::FileKey, FileWrapper::FileKeyTypeUtil>;

// The named targets and their lock; made on first use and never destroyed,
// since services may log until the process ends.
struct Registry {
  Mutex lock{"DefaultLoggingService::FileWrapper::lookupLock"};
  Lookup lookup;
};

Registry& registry() {
  static Registry* registry = new Registry;
  return *registry;
}

constexpr const char* kInstead = "; logging to standard error instead\n";

// What a file of type mode is, for the refusal of one that is no regular
// file.
const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "no regular file";
}

// Opens path as a log target and returns its descriptor; on failure sets
// failure to the text that says why, and returns 2. The open never waits:
// a FIFO without a reader would hold it (and the log's lock with it) for
// ever, and a FIFO or a device whose reader stops reading would hold every
// later line, so only a regular file is taken.
int openTarget(const std::string& path, bool truncate, std::string& failure) {
  failure.clear();
  if (path.empty() || path == "stderr") return 2;
  if (path == "stdout") return 1;
  std::string directory = Platform::dirname(path);
  errno = 0;
  if (!Platform::isDirectory(directory.c_str()) && !Platform::createDeepDirectory(directory.c_str())) {
    const int error = errno;
    failure = "Could not create directory for logfile \"" + path + "\"";
    if (error != 0) failure += std::string(": ") + std::strerror(error);
    return 2;
  }
  int fd = -1;
  // Close-on-exec: a log file must not stay open in the programs the process
  // starts.
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : 0);
  if (char* error = vq_openFileUTF8(&fd, path.c_str(), flags, 0644)) {
    const int reason = errno;
    failure = "Unable to open logfile \"" + path + "\": " +
              (reason == ENXIO ? std::string("it is a FIFO that no process reads (a log file must be a regular file)")
                               : std::string(error));
    vq_free(error);
    return 2;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failure = "Unable to open logfile \"" + path + "\": it is " + kindOf(info.st_mode) +
              " (a log file must be a regular file)";
    close(fd);
    return 2;
  }
  // Writes to a regular file do not wait on a reader; the flag goes all
  // the same, so that the descriptor writes as every other log's does.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string FileWrapper::refusalOf(const std::string& path) {
  std::string failure;
  const int fd = openTarget(path, false, failure);
  if (fd != 1 && fd != 2) close(fd);
  return failure;
}

uint64_t FileWrapper::FileKeyTypeUtil::hash(const FileKey& key) { return vqtl::TypeUtilHashChar8(key.path.c_str()); }

bool FileWrapper::FileKeyTypeUtil::equal(const FileKey& a, const FileKey& b) {
  return a.path.size() == b.path.size() && memcmp(a.path.data(), b.path.data(), a.path.size()) == 0;
}

bool FileWrapper::FileKeyTypeUtil::less(const FileKey& a, const FileKey& b) { return a.path < b.path; }

Mutex& FileWrapper::getMutex() { return registry().lock; }

FileWrapperRef FileWrapper::getFileWrapper(const char* path, bool truncate) {
  Registry& shared = registry();
  AutoMutex guard(&shared.lock);
  FileKey key{path != nullptr ? path : ""};
  FileWrapper* wrapper;
  if (Lookup::Entry entry = shared.lookup.find(key)) {
    wrapper = entry.value();
  } else {
    wrapper = new FileWrapper(key.path, truncate);
    shared.lookup.add(wrapper, key);
  }
  return FileWrapperRef(wrapper);
}

FileWrapperRef FileWrapper::getFileWrapper(int fd) {
  AutoMutex guard(&getMutex());
  return FileWrapperRef(new FileWrapper(fd));
}

FileWrapper::FileWrapper(std::string path, bool truncate) : m_path(std::move(path)), m_truncate(truncate), m_fd(2) {
  openFile(truncate);
}

FileWrapper::FileWrapper(int fd) : m_truncate(false), m_fd(fd) {}

FileWrapper::~FileWrapper() {
  closeFile();
  // A descriptor target has the path "", which a named target may also
  // have: only remove the entry that is this wrapper.
  Lookup& lookup = registry().lookup;
  FileKey key{m_path};
  if (Lookup::Entry entry = lookup.find(key); entry && entry.value() == this) lookup.remove(key);
}

bool FileWrapper::ownsDescriptor(int fd) const { return !m_path.empty() && fd != 1 && fd != 2; }

int FileWrapper::openTargetLocked(bool truncate, bool& ok) {
  std::string failure;
  const int fd = openTarget(m_path, truncate, failure);
  ok = failure.empty();
  // The services that share the target, and a reopen of the same name,
  // meet the same failure: the user hears of it once.
  if (!ok && failure != m_reportedFailure) {
    fputs((failure + kInstead).c_str(), stderr);
    fflush(stderr);
  }
  m_reportedFailure = failure;
  return fd;
}

bool FileWrapper::openFile(bool truncate) {
  bool ok;
  m_fd = openTargetLocked(truncate, ok);
  refreshRefsLocked();
  return ok;
}

void FileWrapper::closeFile() {
  if (!ownsDescriptor(m_fd)) return;
  close(m_fd);
  // Never leave a closed descriptor where a reference can find it.
  m_fd = 2;
  refreshRefsLocked();
}

bool FileWrapper::reopen() {
  AutoMutex guard(&getMutex());
  bool ok;
  int fresh = openTargetLocked(false, ok);
  // dup3 rather than dup2, which would drop close-on-exec from m_fd.
  if (ownsDescriptor(m_fd) && dup3(fresh, m_fd, O_CLOEXEC) >= 0) {
    // Services keep writing to the same descriptor number, which now refers
    // to the new file (or to standard error when the open failed): closing
    // it and handing out another would let a write that is under way hit a
    // closed descriptor, or one the process has just reused for something
    // else.
    if (ownsDescriptor(fresh)) close(fresh);
  } else {
    closeFile();
    m_fd = fresh;
  }
  refreshRefsLocked();
  return ok;
}

void FileWrapper::refreshRefsLocked() {
  vqtl::HashSetIterator<FileWrapperRef*> it(m_refs);
  for (bool end = m_refs.size() == 0; !end; end = it.next()) (*it.item())->refreshLocked();
}

void FileWrapper::removeRef(FileWrapperRef* ref) {
  AutoMutex guard(&getMutex());
  removeRefLocked(ref);
}

void FileWrapper::removeRefLocked(FileWrapperRef* ref) {
  m_refs.remove(ref);
  if (m_refs.size() == 0) delete this;
}

FileWrapperRef::FileWrapperRef() { refreshLocked(); }

FileWrapperRef::FileWrapperRef(FileWrapper* wrapper) { attachLocked(wrapper); }

FileWrapperRef::FileWrapperRef(const FileWrapperRef& other) {
  AutoMutex guard(&FileWrapper::getMutex());
  attachLocked(other.m_wrapper);
}

FileWrapperRef& FileWrapperRef::operator=(const FileWrapperRef& other) {
  if (this == &other) return *this;
  AutoMutex guard(&FileWrapper::getMutex());
  // other still holds its target, so letting go first never closes a target
  // that this reference is about to share.
  if (m_wrapper != nullptr) m_wrapper->removeRefLocked(this);
  attachLocked(other.m_wrapper);
  return *this;
}

FileWrapperRef::~FileWrapperRef() {
  if (m_wrapper != nullptr) m_wrapper->removeRef(this);
}

void FileWrapperRef::attachLocked(FileWrapper* wrapper) {
  m_wrapper = wrapper;
  if (wrapper != nullptr) wrapper->m_refs.add(this);
  refreshLocked();
}

void FileWrapperRef::refreshLocked() {
  int fd = m_wrapper != nullptr ? m_wrapper->m_fd : 2;
  m_console.store(vq_isConsole(fd), std::memory_order_release);
  m_fd.store(fd, std::memory_order_release);
}

}  // namespace com::veloq::logging
