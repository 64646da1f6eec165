#include "native/AutoFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>

namespace com::veloq {

namespace {

constexpr size_t kNameSuffixLength = 50;

constexpr const char* kFolderPrefix = "vqnative.";

// A folder of ours is held while the process that made it lives: it keeps
// the folder open with an exclusive flock on it, which the kernel drops
// when the process ends however it ends (a kill included), and which works
// whatever process-id space the other servers sharing the base run in. So
// a folder with our prefix and owner that can be locked is a stale one.
//
// Removes the stale folders under base (with the files a killed process
// left in them), each only while holding its lock, so that a folder being
// made is never taken: its maker locks it right after making it and makes
// another when it finds it removed meanwhile.
void removeStaleFolders(const std::string& base) {
  // Kept files are for looking at, also those of an earlier run.
  if (std::getenv("VQ_CREATE_LLVM_TMP_FILES") != nullptr) return;
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return;
  DIR* listing = ::fdopendir(::dup(baseFd));
  if (listing == nullptr) {
    ::close(baseFd);
    return;
  }
  const std::string_view prefix(kFolderPrefix);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    const int fd = ::openat(baseFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(baseFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      if (DIR* files = ::fdopendir(::dup(fd))) {
        while (const dirent* file = ::readdir(files)) {
          if (std::strcmp(file->d_name, ".") != 0 && std::strcmp(file->d_name, "..") != 0) {
            ::unlinkat(fd, file->d_name, 0);
          }
        }
        ::closedir(files);
      }
      ::unlinkat(baseFd, entry->d_name, AT_REMOVEDIR);
    }
    ::close(fd);
  }
  ::closedir(listing);
  ::close(baseFd);
}

// The private folders of this process, by base directory, each held (see
// removeStaleFolders) through a descriptor kept open. Removed at a clean
// end (removePrivateFolders) when empty: kept files
// (VQ_CREATE_LLVM_TMP_FILES) keep theirs.
class PrivateFolders {
 public:
  ~PrivateFolders() { removeAll(); }

  const std::string& folderUnder(const std::string& base) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = folders_.find(base);
    if (found != folders_.end()) {
      // Reused only while it is still our private folder.
      struct stat st {};
      if (::lstat(found->second.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
          (st.st_mode & 077) == 0) {
        return found->second.path;
      }
      ::close(found->second.lock);
      folders_.erase(found);
    }
    if (swept_.insert(base).second) removeStaleFolders(base);
    for (;;) {
      std::string pattern = base + "/" + kFolderPrefix + "XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it 0700
        const int error = errno;
        throw std::runtime_error("Could not create temporary folder: " + pattern + ": " + std::strerror(error));
      }
      const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Taken for a stale one by another process before it could be
      // opened: a fresh one.
      if (lock < 0 && errno == ENOENT) continue;
      struct stat st {};
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || ::fstat(lock, &st) != 0) {
        const int error = errno;
        if (lock >= 0) ::close(lock);
        ::rmdir(pattern.c_str());
        throw std::runtime_error("Could not create temporary folder: " + pattern + ": " + std::strerror(error));
      }
      if (st.st_nlink > 0) return folders_.emplace(base, Folder{std::move(pattern), lock}).first->second.path;
      // Taken for a stale one by another process in the moment before it
      // was locked: a fresh one.
      ::close(lock);
    }
  }

  void removeAll() noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& entry : folders_) {
      ::rmdir(entry.second.path.c_str());
      ::close(entry.second.lock);
    }
    folders_.clear();
  }

 private:
  struct Folder {
    std::string path;
    int lock;  // the held descriptor
  };
  std::mutex mutex_;
  std::map<std::string, Folder> folders_;
  std::set<std::string> swept_;  // bases whose stale folders have gone
};

PrivateFolders& privateFolders() {
  static PrivateFolders folders;
  return folders;
}

// The base as an absolute path, so that a later change of the working
// directory cannot redirect files into another folder.
std::string baseDirectory() {
  const char* base = std::getenv("VELOQ_WORK");
  if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = ".";
  char resolved[PATH_MAX];
  if (::realpath(base, resolved) == nullptr) {
    const int error = errno;
    throw std::runtime_error(std::string("Could not create temporary folder: ") + base + ": " + std::strerror(error));
  }
  return resolved;
}

}  // namespace

void removePrivateFolders() noexcept { privateFolders().removeAll(); }

auto_file::auto_file(auto_file&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) {
  other.file_ = nullptr;
  other.path_.clear();
}

auto_file& auto_file::operator=(auto_file&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    path_ = std::move(other.path_);
    other.file_ = nullptr;
    other.path_.clear();
  }
  return *this;
}

void auto_file::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

int auto_file::fd() const { return file_ != nullptr ? ::fileno(file_) : -1; }

int auto_file::writeAll(const std::string& bytes) const {
  const int descriptor = fd();
  if (descriptor < 0) return EBADF;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing makes no progress: the file can take no more.
    if (n == 0) return ENOSPC;
    written += static_cast<size_t>(n);
  }
  return 0;
}

auto_file tmpfile(const std::string& prefix, const std::string& name, const std::string& directory,
                  bool anonymous) {
  if (anonymous && std::getenv("VQ_CREATE_LLVM_TMP_FILES") == nullptr) {
    FILE* file = ::tmpfile();
    if (file == nullptr) {
      const int error = errno;
      throw std::runtime_error(std::string("Could not create temporary file: ") + std::strerror(error));
    }
    ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
    return auto_file(file, std::string());
  }
  const std::string suffix = name.size() <= kNameSuffixLength ? name : name.substr(name.size() - kNameSuffixLength);
  const std::string folder = directory.empty() ? privateFolders().folderUnder(baseDirectory()) : directory;
  std::string path = folder + "/" + prefix + suffix + ".XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  // The reason is the failed call's own, taken before anything else can
  // change errno.
  if (fd < 0) {
    const int error = errno;
    throw std::runtime_error("Could not create temporary file: " + path + ": " + std::strerror(error));
  }
  FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error("Could not create temporary file: " + path + ": " + std::strerror(error));
  }
  return auto_file(file, std::move(path));
}

}  // namespace com::veloq
