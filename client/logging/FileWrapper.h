// FileWrapper and FileWrapperRef: the log file targets that logging services
// share, so that a file named by several services is opened once.
//
// A FileWrapper is one open target: a named file (opened in append mode and
// close-on-exec, with its missing directories created), standard output
// ("stdout"), standard error ("stderr" or the empty name), or a descriptor
// handed in from outside. Named targets are kept in a process-wide lookup by their concrete
// name, compared as text: two spellings of one file are two targets. A
// FileWrapperRef is a service's reference to a target; the target lives while
// at least one reference names it and is closed when the last one lets go.
// Standard output, standard error and handed-in descriptors are never closed
// here.
//
// Opening failures never throw: a message goes to standard error and the
// target writes to standard error instead; openFile() and reopen() report
// false so that the caller can react.
//
// Thread safety: the lookup, every reference set, and every open, close and
// reopen are guarded by getMutex(). Services write to the descriptor of their
// own reference without that lock; a reopen keeps a named file's descriptor
// number and re-points it at the new file (dup3), so a concurrent write lands
// in the old or the new file, never in a closed or reused descriptor. A
// service may take getMutex() while holding its own lock, never the other
// way round.
#ifndef VQCLIENT_LOGGING_FILEWRAPPER_H
#define VQCLIENT_LOGGING_FILEWRAPPER_H

#include <atomic>
#include <cstdint>
#include <string>

#include "vqtl/HashSet.h"

namespace com::veloq {
class Mutex;
}

namespace com::veloq::logging {

class FileWrapperRef;

class FileWrapper {
 public:
  // The key of the lookup: the concrete file name, compared by length and
  // bytes.
  struct FileKey {
    std::string path;
  };
  struct FileKeyTypeUtil {
    static uint64_t hash(const FileKey& key);
    static bool equal(const FileKey& a, const FileKey& b);
    static bool less(const FileKey& a, const FileKey& b);
  };

  // A reference to the shared target of path, opened (truncated when
  // truncate is set) if no reference names it yet. An existing target is
  // shared as it is: neither reopened nor truncated, whatever truncate says.
  static FileWrapperRef getFileWrapper(const char* path, bool truncate);
  // A reference to a new target for fd, which the caller keeps owning. Each
  // call makes a target of its own, even for the same descriptor.
  static FileWrapperRef getFileWrapper(int fd);

  // The lock of the lookup and of every reference set, created on first use.
  static Mutex& getMutex();

  // Keeps path and truncate and opens the target (openFile).
  FileWrapper(std::string path, bool truncate);
  // A target for a descriptor handed in: path "", never closed here.
  explicit FileWrapper(int fd);
  // Closes the target (closeFile) and removes it from the lookup. Under
  // getMutex(); references must be gone.
  ~FileWrapper();

  FileWrapper(const FileWrapper&) = delete;
  FileWrapper& operator=(const FileWrapper&) = delete;

  // Why path cannot be a log target now, as openFile would say it without
  // "; logging to standard error instead"; empty when it can. Opens it as
  // openFile does (making its missing directories) and closes it again;
  // takes no lock, so that a request checks its file before it takes the
  // log's lock.
  static std::string refusalOf(const std::string& path);

  // Opens the target: fd 2 for "stderr" and "", fd 1 for "stdout";
  // otherwise the file, creating its missing directories. Only a regular
  // file is taken, and the open never waits (a FIFO with no reader, a
  // device): "Unable to open logfile \"<path>\": it is a FIFO that no
  // process reads (a log file must be a regular file)". On failure falls
  // back to fd 2, returns false and writes to standard error where the log
  // goes instead: "Could not create directory for logfile \"<path>\":
  // <error>; logging to standard error instead" or "Unable to open logfile
  // \"<path>\": <error>; logging to standard error instead", once for as
  // long as the target fails the same way (a reopen that fails as the last
  // attempt did says nothing more). The references then write to the
  // target. The wrapper must hold no open file of its own (new, or after
  // closeFile). Under getMutex(), or before the wrapper is shared.
  bool openFile(bool truncate);
  // Closes the descriptor unless it is 1 or 2 or the path is ""; the
  // references then write to standard error. Under getMutex().
  void closeFile();
  // Opens the path again (never truncating) and points every reference at
  // it; a handed-in descriptor target becomes standard error. Returns the
  // result of the open. Takes getMutex().
  bool reopen();
  // Drops ref from this target; the last reference destroys the target.
  // Takes getMutex().
  void removeRef(FileWrapperRef* ref);

  const std::string& path() const { return m_path; }
  bool truncate() const { return m_truncate; }
  // Under getMutex(); writers use their reference's fd().
  int fd() const { return m_fd; }

 private:
  friend class FileWrapperRef;

  // Whether the closing rule lets this wrapper close fd.
  bool ownsDescriptor(int fd) const;
  void removeRefLocked(FileWrapperRef* ref);
  // Gives every reference the current descriptor.
  void refreshRefsLocked();
  // Opens the path for openFile and reopen, reporting a failure unless it
  // is the one reported last; sets ok.
  int openTargetLocked(bool truncate, bool& ok);

  std::string m_path;
  // The failure last reported, "" once an open succeeded.
  std::string m_reportedFailure;
  bool m_truncate;
  int m_fd;
  vqtl::HashSet<FileWrapperRef*> m_refs;
};

// A service's reference to a shared target. A reference without a target
// writes to standard error (fd 2).
//
// Thread safety: a reference belongs to one service, which changes it under
// its own lock; fd() and console() may be read while another service reopens
// the shared target.
class FileWrapperRef {
 public:
  FileWrapperRef();
  // Shares other's target.
  FileWrapperRef(const FileWrapperRef& other);
  // Lets go of the current target (closing it when this was its last
  // reference) and shares other's.
  FileWrapperRef& operator=(const FileWrapperRef& other);
  ~FileWrapperRef();

  FileWrapper* wrapper() const { return m_wrapper; }
  // The descriptor to write to.
  int fd() const { return m_fd.load(std::memory_order_acquire); }
  // Whether that descriptor is a terminal.
  bool console() const { return m_console.load(std::memory_order_acquire); }

 private:
  friend class FileWrapper;

  // Joins wrapper's reference set (may be null). Under getMutex().
  explicit FileWrapperRef(FileWrapper* wrapper);
  void attachLocked(FileWrapper* wrapper);
  // Takes the descriptor of the target (2 without one) and its terminal flag.
  void refreshLocked();

  FileWrapper* m_wrapper = nullptr;
  std::atomic<int> m_fd{2};
  std::atomic<bool> m_console{false};
};

}  // namespace com::veloq::logging

#endif
