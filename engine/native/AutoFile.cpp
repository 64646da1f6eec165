#include "native/AutoFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace com::veloq {

namespace {

constexpr size_t kNameSuffixLength = 50;

// The private folders of this process, by base directory. Removed at exit
// when empty (kept files, VQ_CREATE_LLVM_TMP_FILES, keep theirs).
class PrivateFolders {
 public:
  ~PrivateFolders() {
    for (auto& entry : folders_) ::rmdir(entry.second.c_str());
  }

  const std::string& folderUnder(const std::string& base) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = folders_.find(base);
    if (found != folders_.end()) {
      // Reused only while it is still our private folder.
      struct stat st {};
      if (::lstat(found->second.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
          (st.st_mode & 077) == 0) {
        return found->second;
      }
      folders_.erase(found);
    }
    std::string pattern = base + "/vqnative.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it 0700
      throw std::runtime_error("Could not create temporary folder: " + pattern + ": " + std::strerror(errno));
    }
    return folders_.emplace(base, std::move(pattern)).first->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> folders_;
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
    throw std::runtime_error(std::string("Could not create temporary folder: ") + base + ": " + std::strerror(errno));
  }
  return resolved;
}

}  // namespace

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

auto_file tmpfile(const std::string& prefix, const std::string& name, const std::string& directory,
                  bool anonymous) {
  if (anonymous && std::getenv("VQ_CREATE_LLVM_TMP_FILES") == nullptr) {
    FILE* file = ::tmpfile();
    if (file == nullptr) {
      throw std::runtime_error(std::string("Could not create temporary file: ") + std::strerror(errno));
    }
    ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
    return auto_file(file, std::string());
  }
  const std::string suffix = name.size() <= kNameSuffixLength ? name : name.substr(name.size() - kNameSuffixLength);
  const std::string folder = directory.empty() ? privateFolders().folderUnder(baseDirectory()) : directory;
  std::string path = folder + "/" + prefix + suffix + ".XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Could not create temporary file: " + path);
  FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error("Could not create temporary file: " + path);
  }
  return auto_file(file, std::move(path));
}

}  // namespace com::veloq
