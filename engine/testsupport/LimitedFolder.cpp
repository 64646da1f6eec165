#include "testsupport/LimitedFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kShell = "/bin/sh";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The shell lines that set the folder ("$1") up inside the namespace,
// then run the rest of the arguments.
std::string namespaceScript(LimitedFolder::Limit limit) {
  const std::string mount =
      limit == LimitedFolder::kFull
          ? "mount -t tmpfs -o size=" + std::to_string(LimitedFolder::kTmpfsBytes) + ",mode=0700 tmpfs \"$1\""
          : "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"";
  return mount + " && shift && exec \"$@\"";
}

// Whether this machine lets this user make the namespace and the folder
// of limit in it: tried once, on a folder of its own.
bool namespacesWork(LimitedFolder::Limit limit) {
  if (std::getenv("VQ_TEST_NO_NAMESPACES") != nullptr) return false;
  static const bool full = [] {
    ScratchDirectory probe("limitedfolder_probe");
    const ProgramRun run = runProgram(kUnshare, {"-rm", kShell, "-c", namespaceScript(LimitedFolder::kFull), "sh", probe.path(),
                                                 "/bin/true"},
                                      30000);
    return run.status == 0;
  }();
  static const bool readOnly = [] {
    ScratchDirectory probe("limitedfolder_probe");
    const ProgramRun run = runProgram(
        kUnshare,
        {"-rm", kShell, "-c", namespaceScript(LimitedFolder::kReadOnly), "sh", probe.path(), kShell, "-c", "! test -w \"$0\"",
         probe.path()},
        30000);
    return run.status == 0;
  }();
  return limit == LimitedFolder::kFull ? full : readOnly;
}

// Gives folder and every folder under it (links not followed) mode; the
// walk only reads and searches them, which 0500 allows.
void setFolderModes(const std::string& folder, mode_t mode) {
  std::vector<std::string> folders{folder};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path().string());
  }
  for (const std::string& each : folders) ::chmod(each.c_str(), mode);
}

// The shell lines of the guard (see startGuard): wait for the end of
// standard input, then put the folder ("$0") back as the test found it.
constexpr const char* kGuardScript =
    "while read -r line; do :; done; "
    "if [ -d \"$0.aside\" ]; then rm -f \"$0\" && mv \"$0.aside\" \"$0\"; fi; "
    "if [ -d \"$0\" ]; then find \"$0\" -type d ! -perm -0700 -exec chmod u+rwx {} +; fi";

}  // namespace

// A test killed while it holds the folder limited would leave it so: a
// tree of mode 0500 that a plain "rm -rf" cannot remove, or a file in the
// folder's place and "<folder>.aside" beside it. So the undoing is done by
// a process of its own, in a session of its own (a Ctrl-C or a kill of the
// test's group does not reach it), which waits for the end of a pipe whose
// only writer is this object: the pipe ends when the object goes, or when
// the test process ends in any way.
void LimitedFolder::startGuard() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("Could not make a pipe: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::runtime_error(std::string("Could not start the folder's guard: ") + std::strerror(error));
  }
  if (pid == 0) {
    // Only calls that are safe after a fork of a threaded process.
    ::setsid();
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::dup2(ends[0], 0);
    // Nothing of the test's own output stays open in it.
    const int nothing = ::open("/dev/null", O_WRONLY);
    if (nothing >= 0) {
      ::dup2(nothing, 1);
      ::dup2(nothing, 2);
    }
    ::execl(kShell, "sh", "-c", kGuardScript, folder_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);
  guardPid_ = pid;
  guardPipe_ = ends[1];
}

LimitedFolder::LimitedFolder(std::string root, std::string folder, Limit limit)
    : root_(std::move(root)), folder_(std::move(folder)), limit_(limit) {
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("Could not make " + folder_ + ": " + std::strerror(errno));
  }
  if (namespacesWork(limit)) {
    way_ = kNamespace;
    launcher_ = kUnshare;
  } else if (limit == kFull) {
    way_ = kReplaced;
    launcher_ = kShell;
    startGuard();
  } else {
    way_ = kPermissions;
    launcher_ = ::geteuid() == 0 ? kSetpriv : kShell;
    startGuard();
    setFolderModes(folder_, 0500);
  }
}

LimitedFolder::~LimitedFolder() {
  if (guardPid_ <= 0) return;
  ::close(guardPipe_);
  int status = 0;
  while (::waitpid(guardPid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string LimitedFolder::reason() const {
  switch (way_) {
    case kNamespace: return std::strerror(limit_ == kFull ? ENOSPC : EROFS);
    case kReplaced: return std::strerror(ENOTDIR);
    case kPermissions: break;
  }
  return std::strerror(EACCES);
}

std::vector<std::string> LimitedFolder::args(const std::string& program, const std::vector<std::string>& args) const {
  std::vector<std::string> all;
  switch (way_) {
    case kNamespace:
      all = {"-rm", kShell, "-c", namespaceScript(limit_), "sh", folder_, program};
      break;
    case kReplaced:
      all = {"-c", "exec \"$@\"", "sh", program};
      break;
    case kPermissions:
      if (::geteuid() == 0) {
        // Root without the capabilities that override modes: the folder's
        // own refuse it, while the tree it owns, however closed to other
        // users (a build in a folder of mode 0700), stays its own.
        all = {"--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search", program};
      } else {
        all = {"-c", "exec \"$@\"", "sh", program};
      }
      break;
  }
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

void LimitedFolder::fill(pid_t pid) const {
  if (limit_ != kFull) return;
  if (way_ == kReplaced) {
    const std::string aside = folder_ + ".aside";
    if (::rename(folder_.c_str(), aside.c_str()) != 0) {
      throw std::runtime_error("Could not move " + folder_ + " aside: " + std::strerror(errno));
    }
    const int fd = ::open(folder_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Could not make " + folder_ + ": " + std::strerror(errno));
    ::close(fd);
    return;
  }
  const std::string filler = "/proc/" + std::to_string(pid) + "/root" + folder_ + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("Could not make " + filler + ": " + std::strerror(errno));
  const std::string block(512, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const int error = errno;
  ::close(fd);
  if (error != ENOSPC) throw std::runtime_error("Filling " + filler + " stopped on " + std::strerror(error));
}

}  // namespace com::veloq::zavuvivivu::testsupport
