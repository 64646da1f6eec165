// DatabaseFile: the file system's view of a database file, its header and
// what this process may write.
#include "sqlite/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vqcommon/vq_memory.h"

namespace com::veloq::SQLite {

namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes

// Error number of path's access check for mode with the effective ids, 0
// when allowed.
int accessError(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

bool isThere(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// The system follows at most this many links in a path (Linux's limit).
constexpr int kMaxLinks = 40;

// What is wrong with a path that stat could not follow, when it is a link
// that leads to no file; "" otherwise. Each link of the chain is known by
// its file (device and inode), so that a loop is found however its links
// name each other.
std::string brokenLinkOf(const std::string& path) {
  std::vector<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> names{path};
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat status;
    if (lstat(at.c_str(), &status) != 0) {
      if (hop == 0) return "";
      // The link before leads nowhere.
      std::string text = "a link to " + names[1];
      for (size_t i = 2; i < names.size(); ++i) text += ", which is a link to " + names[i];
      return text + ", which does not exist";
    }
    if (!S_ISLNK(status.st_mode)) return "";
    for (const auto& [device, inode] : seen) {
      if (device == status.st_dev && inode == status.st_ino) {
        std::string text = "a link in a loop (" + names[0];
        for (size_t i = 1; i < names.size(); ++i) text += " -> " + names[i];
        return text + "), which leads to no file";
      }
    }
    seen.emplace_back(status.st_dev, status.st_ino);
    char link[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), link, sizeof link);
    if (length <= 0) return "";
    const std::string target(link, static_cast<size_t>(length));
    names.push_back(target);
    const std::string::size_type slash = at.find_last_of('/');
    at = target[0] == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
  }
  return "a link in a chain of more than " + std::to_string(kMaxLinks) + " links, which the system does not follow";
}

// SQLite's lock bytes, at 1 GiB into the file whatever its size: the
// pending byte, the reserved byte, then the shared bytes.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// Whether another process holds one of the locks SQLite takes on a
// database (on any of its lock bytes).
bool heldByAnother(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kPendingByte;
  probe.l_len = kSharedFirst + kSharedSize - kPendingByte;
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Whether another process holds SQLite's exclusive lock on a database (a
// write lock on its shared bytes, which a read lock conflicts with only
// then): a writer that shuts every other connection out.
bool heldExclusivelyByAnother(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kSharedFirst;
  probe.l_len = kSharedSize;
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
}

// The system's text for error ("Permission denied").
std::string systemText(int error) {
  char text[256];
  vq_strerror(text, sizeof text, error);
  return text;
}

// What a file of mode is when it is not a regular one ("" for a regular one).
std::string kindOf(unsigned mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

}  // namespace

std::string DatabaseFile::Refusal::reason() const { return systemText(error); }

std::string DatabaseFile::Refusal::text() const { return path + " cannot be written by this process (" + reason() + ")"; }

DatabaseFile::DatabaseFile(std::string path) : path_(std::move(path)), target_(path_) {
  struct stat status;
  pathIsLink_ = lstat(path_.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  if (stat(path_.c_str(), &status) != 0) {
    brokenLink_ = brokenLinkOf(path_);
    return;
  }
  char resolved[PATH_MAX];
  if (realpath(path_.c_str(), resolved) != nullptr) target_ = resolved;
  exists_ = true;
  mode_ = status.st_mode;
  size_ = static_cast<uint64_t>(status.st_size);
  links_ = static_cast<uint64_t>(status.st_nlink);
  device_ = static_cast<uint64_t>(status.st_dev);
  inode_ = static_cast<uint64_t>(status.st_ino);
}

void DatabaseFile::readHeader() {
  if (!exists_ || !S_ISREG(mode_)) return;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  lockedElsewhere_ = heldByAnother(fd);
  exclusiveElsewhere_ = lockedElsewhere_ && heldExclusivelyByAnother(fd);
  unsigned char header[kHeaderSize];
  size_t got = 0;
  while (got < kHeaderSize) {
    const ssize_t n = ::read(fd, header + got, kHeaderSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  PageOneHeader fields;
  if (got < kHeaderSize || !readPageOneHeader(header, fields)) return;
  hasHeader_ = true;
  pageSize_ = fields.pageSize;
  writeVersion_ = header[18];
  readVersion_ = header[19];
  changeCounter_ = fields.changeCounter;
  headerPageCount_ = fields.pageCount;
  applicationId_ = fields.applicationId;
  userVersion_ = fields.userVersion;
}

uint32_t bigEndian32(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

bool readPageOneHeader(const unsigned char* page, PageOneHeader& header) {
  if (std::memcmp(page, kMagic, sizeof kMagic) != 0) return false;
  const uint32_t size = (uint32_t{page[16]} << 8) | page[17];
  header.pageSize = size == 1 ? 65536 : size;
  header.changeCounter = bigEndian32(page + 24);
  header.pageCount = bigEndian32(page + 92) == header.changeCounter ? bigEndian32(page + 28) : 0;
  header.userVersion = static_cast<int32_t>(bigEndian32(page + 60));
  header.applicationId = static_cast<int32_t>(bigEndian32(page + 68));
  return true;
}

std::string DatabaseFile::folder() const {
  const std::string::size_type slash = target_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target_.substr(0, slash);
}

std::string DatabaseFile::notRegular() const { return exists_ ? kindOf(mode_) : ""; }

namespace {

// The error of renaming from to to, which replaces nothing (0 when done):
// EEXIST when to is taken. Where the file system cannot rename so, a hard
// link to the new name (which fails on a taken one too) and the old name's
// removal do the same.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

// The companions of a database that SQLite opens by its name.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

// 0 when nothing is at path (not even a link that leads nowhere), EEXIST
// when something is, or the error that hides which.
int takenError(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

}  // namespace

SetAside setAside(const std::string& path, const DatabaseFile* looked) {
  constexpr int kLastNumber = 1000;
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return {"", "looking at it failed: " + systemText(errno)};
  if (!S_ISREG(status.st_mode)) return {"", "it is " + kindOf(status.st_mode) + ", and only a plain file is renamed"};
  if (status.st_uid != geteuid()) {
    return {"", "it is a file of user " + std::to_string(status.st_uid) + ", and only one of this process's user (" +
                    std::to_string(geteuid()) + ") is renamed"};
  }
  if (looked != nullptr && (static_cast<uint64_t>(status.st_dev) != looked->device() ||
                            static_cast<uint64_t>(status.st_ino) != looked->inode())) {
    return {"", "another file has taken its name since it was looked at (another process set it aside meanwhile)"};
  }
  std::vector<const char*> companions;
  for (const char* suffix : kCompanions) {
    if (::lstat((path + suffix).c_str(), &status) == 0 && S_ISREG(status.st_mode)) companions.push_back(suffix);
  }
  for (int n = 1; n <= kLastNumber; ++n) {
    const std::string aside = path + ".damaged-" + std::to_string(n);
    int error = takenError(aside);
    for (const char* suffix : kCompanions) {
      if (error == 0) error = takenError(aside + suffix);
    }
    if (error == EEXIST) continue;
    if (error != 0) return {"", "looking at the names beside " + aside + " failed: " + systemText(error)};
    // The companions first, each put back when a later name is taken: the
    // store never lies under a name without the journal it had.
    size_t moved = 0;
    std::string failed;
    for (; moved < companions.size(); ++moved) {
      error = renameNoReplace(path + companions[moved], aside + companions[moved]);
      if (error != 0) {
        failed = aside + companions[moved];
        break;
      }
    }
    if (error == 0) {
      error = renameNoReplace(path, aside);
      if (error == 0) return {aside, ""};
      failed = aside;
    }
    for (size_t i = 0; i < moved; ++i) renameNoReplace(aside + companions[i], path + companions[i]);
    if (error != EEXIST) return {"", "renaming it to " + failed + " failed: " + systemText(error)};
  }
  return {"", "every name up to " + path + ".damaged-" + std::to_string(kLastNumber) + " is taken"};
}

std::string notOwnRegularFile(const std::string& path) {
  // Opened without following a link and without waiting on a FIFO, then
  // looked at through the descriptor: what is looked at is what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return "";
    // A link (ELOOP), or what this process may not open: lstat says which.
    if (lstat(path.c_str(), &status) == 0) {
      if (S_ISLNK(status.st_mode)) {
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        return length > 0 ? "a symbolic link to " + std::string(link, static_cast<size_t>(length)) : kindOf(status.st_mode);
      }
      if (status.st_uid != geteuid()) return "a file of user " + std::to_string(status.st_uid);
    }
    return "a file this process cannot open (" + systemText(error) + ")";
  }
  const bool looked = fstat(fd, &status) == 0;
  const int error = errno;
  ::close(fd);
  if (!looked) return "a file this process cannot look at (" + systemText(error) + ")";
  const std::string kind = kindOf(status.st_mode);
  if (!kind.empty()) return kind;
  if (status.st_uid != geteuid()) return "a file of user " + std::to_string(status.st_uid);
  // Another name of the same file may be anywhere on its file system: what
  // is written here is written there.
  if (status.st_nlink > 1) {
    return "a hard link (one of " + std::to_string(status.st_nlink) + " names of one file, the others elsewhere)";
  }
  return "";
}

DatabaseFile::Refusal DatabaseFile::fileUnwritable() const {
  if (!isThere(target_)) return {};
  return {target_, accessError(target_, W_OK)};
}

DatabaseFile::Refusal DatabaseFile::unwritable(bool withFolder) const {
  if (Refusal refusal = fileUnwritable()) return refusal;
  const std::string journal = journalPath();
  const bool journalThere = isThere(journal);
  if (journalThere) {
    if (int error = accessError(journal, W_OK)) return {journal, error};
  }
  if (withFolder || !journalThere) {
    const std::string dir = folder();
    if (int error = accessError(dir, W_OK | X_OK)) return {dir, error};
  }
  return {};
}

std::string wholePagesProblem(uint64_t size, uint64_t pageSize) {
  if (pageSize == 0 || size % pageSize == 0) return "";
  const std::string length = size == 1 ? "1 byte" : std::to_string(size) + " bytes";
  return "it is " + length + " long, not a whole number of its " + std::to_string(pageSize) + "-byte pages";
}

}  // namespace com::veloq::SQLite
