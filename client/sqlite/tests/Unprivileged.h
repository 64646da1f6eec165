// Unprivileged: files seen as the unprivileged user nobody (65534) sees
// them, for tests of files this process may not write. The tests run as
// root on CI, where permission bits stop no write. A thread's file-system
// ids (setfsuid, setfsgid) are its own, and changing them from root also
// drops that thread's power to override permissions: while an
// AsUnprivileged lives, its thread meets files as nobody does (the rest of
// the process stays root). handOver gives a test's files to nobody, so that
// their mode bits are what counts. A whole program is run as nobody through
// setpriv (util-linux): unprivilegedCommand. Under another user than root,
// permissions already apply and all of this changes nothing. Where root may
// not change its ids, available() is false and unprivilegedCommand empty.
#ifndef VQCLIENT_SQLITE_TESTS_UNPRIVILEGED_H
#define VQCLIENT_SQLITE_TESTS_UNPRIVILEGED_H

#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::SQLite::unprivileged {

constexpr uid_t kNobody = 65534;

inline bool runningAsRoot() { return geteuid() == 0; }

// Gives path to nobody when running as root; true when it is nobody's (or
// nothing needed doing).
inline bool handOver(const std::string& path) {
  return !runningAsRoot() || lchown(path.c_str(), kNobody, kNobody) == 0;
}

// Whether an AsUnprivileged thread meets files as nobody: under root, only
// when the process may change its ids (a container may have taken that
// away); tests skip otherwise, saying so.
inline bool available() {
  if (!runningAsRoot()) return true;
  static const bool works = [] {
    bool changed = false;
    std::thread probe([&] {
      setfsuid(kNobody);
      changed = setfsuid(static_cast<uid_t>(-1)) == kNobody;
      setfsuid(0);
    });
    probe.join();
    return changed;
  }();
  return works;
}

class AsUnprivileged {
 public:
  AsUnprivileged() {
    if (!runningAsRoot()) return;
    setfsgid(kNobody);
    setfsuid(kNobody);
  }
  ~AsUnprivileged() {
    if (!runningAsRoot()) return;
    setfsuid(0);
    setfsgid(0);
  }
  AsUnprivileged(const AsUnprivileged&) = delete;
  AsUnprivileged& operator=(const AsUnprivileged&) = delete;
};

// The setpriv program, or "" when the system has none.
inline std::string setprivPath() {
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Why program cannot be run as nobody here, or "" when it can: root has no
// setpriv, setpriv may not change the ids, or nobody cannot reach the
// program or its libraries (a clone in a folder closed to other users, as
// mktemp -d or root's home folder makes one). The program is asked for its
// version as nobody, so whatever keeps it from starting is found.
inline std::string whyNotUnprivileged(const std::string& program) {
  if (!runningAsRoot()) return "";
  const std::string setpriv = setprivPath();
  if (setpriv.empty()) return "running as root, and no setpriv to run " + program + " as another user";
  const std::string asNobody = setpriv + " --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((asNobody + "true > /dev/null 2>&1").c_str()) != 0) {
    return "running as root, and setpriv may not change the ids here";
  }
  if (std::system((asNobody + "'" + program + "' --version > /dev/null 2>&1").c_str()) != 0) {
    return "the unprivileged user nobody cannot run " + program +
           " (a folder above it, or above its libraries, is closed to other users)";
  }
  return "";
}

// program and args as a command that runs as nobody (through setpriv when
// running as root): the program first, then its arguments. Empty when
// whyNotUnprivileged(program) names a reason.
inline std::vector<std::string> unprivilegedCommand(const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> command;
  if (!whyNotUnprivileged(program).empty()) return command;
  if (runningAsRoot()) command = {setprivPath(), "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace com::veloq::SQLite::unprivileged

#endif
