// The interface through which every component logs.
//
// A message has a level, an optional category and a printf-style format with
// arguments; a service writes it when the level is enabled, that is when the
// level is less than or equal to the service's threshold (a higher threshold
// lets more through). Levels:
//   0 OFF   (as a threshold: nothing is written)
//   1 FORCE (printed "#####"; written at every threshold but OFF)
//   2 CRIT  3 FATAL  4 ERROR  5 WARN  6 INFO  7 DEBUG  8 TRACE
//
// The order of the virtual operations is part of the contract: code built
// separately calls services through these slots, so new operations go at the
// end. AbstractLoggingService implements everything except a few primitives;
// concrete services derive from it.
//
// The logging operations return false when the level is not enabled (nothing
// is written) and otherwise the result of the primitive that wrote it.
//
// Categories: the _cat operations and isEnabled/getThreshold with a category
// take a caller-owned cache, one `int*` per call site, initially null; see
// AbstractLoggingService::getThreshold for how it is resolved.
//
// Thread safety: all operations may be called from any thread; a service
// takes its own lock where it writes.
#ifndef VQCLIENT_LOGGING_LOGGINGSERVICE_H
#define VQCLIENT_LOGGING_LOGGINGSERVICE_H

#include <cstdarg>
#include <string>

#include "vqcommon/vq_thread.h"

#define VQ_LOG_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

namespace com::veloq::logging {

class LogfileName;

// The level texts by level number (as printed in log lines), then a null entry.
extern const char* const LoggingService_priorityNames[10];

class LoggingService {
 public:
  // A plain int in every signature that takes a level.
  enum LogLevel { OFF = 0, FORCE = 1, CRIT = 2, FATAL = 3, ERROR = 4, WARN = 5, INFO = 6, DEBUG = 7, TRACE = 8 };

  // The level whose text (case-insensitive, UTF-8 aware) is text, "FORCE"
  // included; -1 for any other text, null included.
  static int stringToLogLevel(const char* text);
  // The same with an exact comparison: only the upper-case texts and "#####".
  static int upperStringToLogLevel(const char* text);

  virtual ~LoggingService() = default;

  // Tells the service the calling thread's name; what it does with it is up to the service.
  virtual void registerThread(const char* name) = 0;
  virtual void deregisterThread() = 0;

  virtual bool logItem(int level, const char* fmt, ...) VQ_LOG_PRINTF(3, 4) = 0;
  // Writes whatever the threshold, naming the calling thread in the line.
  virtual bool logItemNamed(int level, const char* name, const char* fmt, ...) VQ_LOG_PRINTF(4, 5) = 0;
  // Writes one message (no level check), taking the service's lock. category and name may be null.
  virtual bool logItemArgs(const char* category, int level, const char* fmt, va_list args, const char* name) = 0;
  // As logItemArgs without taking the lock: the caller holds it, or accepts running without it.
  virtual bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) = 0;
  virtual bool logItem_cat(const char* category, int** cache, int level, const char* fmt, va_list args) = 0;
  // One log line per line of the formatted text.
  virtual bool logMultilineItem(int level, const char* fmt, ...) VQ_LOG_PRINTF(3, 4) = 0;
  virtual bool logMultilineItemArgs(int level, const char* fmt, va_list args) = 0;
  // The message prefixed "Stacktrace: ", then the calling thread's stack.
  virtual bool logStackTrace(int level, const char* fmt, ...) VQ_LOG_PRINTF(3, 4) = 0;
  virtual bool logStackTraceArgs(int level, const char* fmt, va_list args) = 0;

  virtual bool isEnabled(int level) = 0;
  virtual bool isEnabled(const char* category, int level, int** cache) = 0;

  virtual bool logForce(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  virtual bool logCrit(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  virtual bool logFatal(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  // For paths that must not block on the service's lock (crash reports).
  virtual bool logFatalNoLocking(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  // Writes text as it stands at level, for a signal handler and for an end
  // forced while other threads may hold the lock or be blocked writing: a
  // service that writes files does it with what a handler may call (no
  // lock, no formatting, no allocation) and drops a line its target cannot
  // take at once. This default formats, and takes the lock below FATAL.
  virtual bool logSignalSafe(int level, const char* text) {
    return level == FATAL ? logFatalNoLocking("%s", text) : logItem(level, "%s", text);
  }
  virtual bool logError(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  virtual bool logWarn(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  virtual bool logInfo(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  virtual bool logDebug(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;
  virtual bool logTrace(const char* fmt, ...) VQ_LOG_PRINTF(2, 3) = 0;

  virtual bool logForce_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logCrit_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logFatal_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logError_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logWarn_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logInfo_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logDebug_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;
  virtual bool logTrace_cat(const char* category, int** cache, const char* fmt, va_list args) = 0;

  virtual int getThreshold() = 0;
  virtual int getThreshold(const char* category, int** cache) = 0;
  virtual void setThreshold(LogLevel level) = 0;
  virtual std::string getFilename() = 0;
  // The descriptor the service writes to.
  virtual int getFD() = 0;
  // Shares a lock with the C logger so that both write whole lines; the caller keeps it alive.
  virtual void setMutex(VQ_Mutex* mutex) = 0;
  // Switches to the file named by name; false when it could not be opened.
  virtual bool setFilename(const LogfileName& name, bool truncate) = 0;
  // Reopens the current file (after log rotation); false on failure.
  virtual bool reopen() = 0;
};

}  // namespace com::veloq::logging

#endif
