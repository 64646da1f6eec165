// Unprivileged: files seen as the unprivileged user nobody (65534) sees
// them, for tests of files this process may not write. The tests run as
// root on CI, where permission bits stop no write. A thread's file-system
// ids (setfsuid, setfsgid) are its own, and changing them from root also
// drops that thread's power to override permissions: while an
// AsUnprivileged lives, its thread meets files as nobody does (the rest of
// the process stays root). handOver gives a test's files to nobody, so that
// their mode bits are what counts. A whole program is run as nobody through
// setpriv (util-linux): unprivilegedCommand. Under another user than root,
// permissions already apply and all of this changes nothing.
#ifndef VQCLIENT_SQLITE_TESTS_UNPRIVILEGED_H
#define VQCLIENT_SQLITE_TESTS_UNPRIVILEGED_H

#include <sys/fsuid.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace com::veloq::SQLite::unprivileged {

constexpr uid_t kNobody = 65534;

inline bool runningAsRoot() { return geteuid() == 0; }

// Gives path to nobody when running as root; true when it is nobody's (or
// nothing needed doing).
inline bool handOver(const std::string& path) {
  return !runningAsRoot() || lchown(path.c_str(), kNobody, kNobody) == 0;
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

// program and args as a command that runs as nobody (through setpriv when
// running as root): the program first, then its arguments. Empty when root
// has no setpriv.
inline std::vector<std::string> unprivilegedCommand(const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> command;
  if (runningAsRoot()) {
    const std::string setpriv = setprivPath();
    if (setpriv.empty()) return {};
    command = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace com::veloq::SQLite::unprivileged

#endif
