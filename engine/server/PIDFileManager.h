// PIDFileManager: the PID file of a running server. The file holds the
// process id in decimal and stays write-locked (an fcntl record lock on its
// first byte) for the life of the process, so that a second server given the
// same file refuses to start instead of overwriting it.
//
//   PIDFileManager pidFile;
//   pidFile.open(config.pidFile);   // throws std::runtime_error on failure
//   ...
//   pidFile.remove();               // at shutdown
//
// An existing file is taken over only when it holds nothing but the digits of
// a number (a stale file of an earlier run) and no other process holds its
// lock; the lock is taken before anything is read or truncated, so a running
// server's file is never emptied. Missing parent directories are made with
// mode 0700.
//
// Thread safety: one thread (the server's main thread) uses an instance.
#ifndef VQENGINE_SERVER_PIDFILEMANAGER_H
#define VQENGINE_SERVER_PIDFILEMANAGER_H

#include <string>

namespace com::veloq {

class PIDFileManager {
 public:
  // Paths of this many bytes or more are refused.
  static constexpr size_t kMaxPathBytes = 4096;

  PIDFileManager() = default;
  // Closes the descriptor (which drops the lock) but leaves the file.
  ~PIDFileManager();

  PIDFileManager(const PIDFileManager&) = delete;
  PIDFileManager& operator=(const PIDFileManager&) = delete;

  // Writes this process's id into the UTF-8 path name and keeps it locked;
  // an empty name does nothing. Throws std::runtime_error "Failed to create
  // PID file <name>: <reason>"; an existing file that is refused is left as
  // it was.
  void open(const std::string& name);
  // Removes the file this instance wrote, if any, and closes it.
  void remove();
  // The name given to a successful open; empty when none.
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
};

// Creates the missing parent directories of path (mode 0700). Returns the
// empty text on success, else the reason.
std::string create_directories(const char* path);

}  // namespace com::veloq

#endif
