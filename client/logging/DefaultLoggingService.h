// DefaultLoggingService: the logging service that writes lines to a log file,
// standard output or standard error. It owns the format of every log line:
//
//   2021-06-01 14:03:07.045 WARN  [4711] - Disk almost full
//   2021-06-01 14:03:07.046 INFO  [4711:worker] - with a thread name
//
// local date and time, milliseconds, the level text padded to five columns
// ("#####" for FORCE), the thread id (and the name given to logItemNamed),
// " - " and the message. Each line goes out with one write(2) call and no
// buffering, so it is in the file when the call returns. A multi-line message
// becomes one line per text line, each with the same header.
//
// Services that name the same concrete file share one descriptor
// (FileWrapper). A service keeps the template of its file name, so that after
// LogfileName::rotateNames() a reopenAll() moves every service to the new
// expansion; the switch is marked by "Log moving to ..." in the old file and
// "Log opened ..." in the new one, and a service made with recordStartup
// copies the lines it logged during start-up into every file a rotation opens
// (LogRecorder).
//
// Write failures never throw: they are reported on standard error once per
// change of errno. EFBIG, ENOSPC and EDQUOT leave no way to go on logging:
// the program's UnwritableLogListener is told, once; a program without one
// ends with that errno.
//
// The crash path (logFatalNoLocking, logSignalSafe) builds its line in a
// buffer of its own on the caller's stack, at most kCrashLineCapacity bytes
// with the newline (a longer message is cut), and writes the bytes as they
// are: no lock, no allocation, no start-up recording, no write-error report.
// It never waits on its target: a line that a pipe nobody reads cannot take
// at once is dropped, so that a forced end is never held by its last line.
//
// Thread safety: every operation may be called from any thread. Lines are
// built and written under the service's lock (its own mutex, or the one given
// to setMutex), except the crash path's, which shares nothing with them.
// Lock order: the registry of services, then service locks, then
// FileWrapper::getMutex().
#ifndef VQCLIENT_LOGGING_DEFAULTLOGGINGSERVICE_H
#define VQCLIENT_LOGGING_DEFAULTLOGGINGSERVICE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/AbstractLoggingService.h"
#include "logging/FileWrapper.h"
#include "logging/LogfileName.h"
#include "vqcommon/vq_thread.h"

namespace com::veloq::logging {

class LogIfTooLongConfig;
class LogRecorder;

// Times the building and writing of every line ("Writing log line"; 1 s by
// default, VQ_LOGIFTOOLONG_LOGGER overrides).
extern LogIfTooLongConfig litlCfgLogWriter;

// What a program does when its log can no longer be written (a full file
// system, a file past its size limit). Told under the failing service's
// lock, on the thread that wrote: it may not log, and must not wait.
class UnwritableLogListener {
 public:
  virtual void logUnwritable(const std::string& file, int error) noexcept = 0;

 protected:
  ~UnwritableLogListener() = default;
};

class DefaultLoggingService : public AbstractLoggingService {
 public:
  // The listener for every service of the process; null (the default) ends
  // the process. Set it before the services log.
  static void setUnwritableLogListener(UnwritableLogListener* listener);

  // Writes to the expansion of file (opened, or truncated when truncate is
  // set, unless another service has it open already). name is accepted and
  // not used. A threshold outside 0..8 becomes WARN. With recordStartup the
  // service records its lines until recorder()->stopRecordingLog().
  DefaultLoggingService(const LogfileName& file, const char* name, int threshold, bool truncate, bool recordStartup);
  // Releases the file (closing it when no other service uses it). No thread
  // may be using the service.
  ~DefaultLoggingService() override;

  DefaultLoggingService(const DefaultLoggingService&) = delete;
  DefaultLoggingService& operator=(const DefaultLoggingService&) = delete;

  bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override;
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override;
  // The crash path (see above).
  bool logFatalNoLocking(const char* fmt, ...) override VQ_LOG_PRINTF(2, 3);
  // The crash path for a text made beforehand, at level, for signal
  // handlers and forced ends: dated by the UTC offset of the last line
  // dated under the lock (UTC before any), with nothing that takes a lock
  // or formats.
  bool logSignalSafe(int level, const char* text) override;

  // The most bytes of one crash-path line, newline included.
  static constexpr int kCrashLineCapacity = 4096;

  // A level outside 0..8 is ignored.
  void setThreshold(LogLevel level) override;
  // The current expansion of the file name template.
  std::string getFilename() override;
  int getFD() override;
  // From now on lines are written under mutex, which the caller keeps alive
  // as long as the service. Meant for set-up: a line being written meanwhile
  // finishes under the lock it started with.
  void setMutex(VQ_Mutex* mutex) override;
  // Switches to the file named by name. False when nothing changed (the file
  // is still closed and opened again); otherwise true, also when the new file
  // could not be opened and the service went back to its previous file.
  bool setFilename(const LogfileName& name, bool truncate) override;
  // Closes and opens the current file again.
  bool reopen() override;

  // As setFilename with the current template, without taking the lock; with
  // rotating the start-up copy is written into the new file.
  bool reopenLocked(bool rotating);
  // As setFilename, the caller holding the lock.
  bool setFilenameLocked(const LogfileName& name, bool truncate, bool rotating);
  // Writes to fd, which the caller keeps owning; the template is kept.
  void setFD(int fd);

  // The start-up recorder, or null when the service was made without one.
  LogRecorder* recorder() const { return recorder_.get(); }

  // After LogfileName::rotateNames(): moves every live service to the new
  // expansion of its template, with the change lines and start-up copies.
  static void reopenAll();
  // Whether a write error leaves no way to go on logging (EFBIG, ENOSPC, EDQUOT).
  static bool check_fatal_error(int err);

 private:
  // Builds the line in the line buffer; headerLength receives the length of
  // date and header. Under the lock.
  void fillBufferLocked(int& headerLength, int level, const char* fmt, va_list args, const char* name);
  // Renews the date text at the start of the line buffer when second is not
  // the cached one.
  void updateDatePrefixLocked(int64_t second);
  // Writes length bytes to the target and reports a failure.
  void writeLocked(const char* text, int length);
  void reportWriteErrorLocked(int err);
  // Writes a FORCE line whose text is taken literally.
  void logForceTextLocked(const std::string& text);
  VQ_Mutex* currentLock() const { return lock_.load(std::memory_order_acquire); }

  int lastWriteError_ = 0;
  std::atomic<VQ_Mutex*> lock_;
  VQ_Mutex ownMutex_;
  int lineCapacity_ = 1024;
  int splitCapacity_ = 1024;
  std::unique_ptr<char[]> line_;
  std::unique_ptr<char[]> split_;
  int datePrefixLength_ = 0;
  int lineLength_ = 0;
  LogfileName fileName_;
  FileWrapperRef fileRef_;
  std::unique_ptr<LogRecorder> recorder_;
  int64_t cachedSecond_ = 0;
  // The first expansion of the template; set once, by the constructor.
  std::string originalFileName_;
};

}  // namespace com::veloq::logging

#endif
