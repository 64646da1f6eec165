// The adapter log. Its creation runs under pthread_once: two threads whose
// first calls race must not each make a logger (one would leak and their
// lines would go to different places). The defaults that differ between the
// entry points travel to the once routine in a thread-local, which is read
// only by the thread that runs it.
#include "vqiaf/VUD_Log.h"

#include <pthread.h>

#include <atomic>

#include "vqcommon/vq_logger.h"

namespace {

enum Defaults : unsigned { kNone = 0, kInfo = 1, kStdout = 2, kBoth = kInfo | kStdout };

std::atomic<FileLogger*> adapterLog{nullptr};
pthread_once_t created = PTHREAD_ONCE_INIT;
thread_local unsigned defaultsOnCreation = kNone;

void create() {
  FileLogger* log = FileLogger_ctor();
  if ((defaultsOnCreation & kInfo) != 0) FileLogger_SetLogLevel(log, VQ_LOGLEVEL_INFO);
  if ((defaultsOnCreation & kStdout) != 0) FileLogger_SetFilename(log, "stdout", false, true);
  adapterLog.store(log, std::memory_order_release);
}

// The log, made with defaults when this is the process's first call. Once
// it exists, a call is one load: the event paths log at DEBUG per event, and
// a line below the log's level must cost next to nothing.
FileLogger* obtain(unsigned defaults = kBoth) {
  if (FileLogger* log = adapterLog.load(std::memory_order_acquire)) return log;
  defaultsOnCreation = defaults;
  pthread_once(&created, &create);
  return adapterLog.load(std::memory_order_acquire);
}

void logAt(uint32_t level, const char* format, va_list args) { FileLogger_DoLog(obtain(), level, format, args); }

}  // namespace

extern "C" {

void VUD_DoLog(int level, const char* format, va_list args) {
  logAt(static_cast<uint32_t>(level), format, args);
}

void VUD_DoLogV(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logAt(static_cast<uint32_t>(level), format, args);
  va_end(args);
}

void VUD_DoLog_cat(const char* category, int level, const char* format, va_list args) {
  FileLogger_DoLog_cat(obtain(), category, static_cast<uint32_t>(level), format, args);
}

#define VUD_LEVEL_FUNCTION(name, level)  \
  void name(const char* format, ...) {   \
    va_list args;                        \
    va_start(args, format);              \
    logAt(level, format, args);          \
    va_end(args);                        \
  }

VUD_LEVEL_FUNCTION(VUD_LogTrace, VQ_LOGLEVEL_TRACE)
VUD_LEVEL_FUNCTION(VUD_LogDebug, VQ_LOGLEVEL_DEBUG)
VUD_LEVEL_FUNCTION(VUD_LogInfo, VQ_LOGLEVEL_INFO)
VUD_LEVEL_FUNCTION(VUD_LogWarn, VQ_LOGLEVEL_WARN)
VUD_LEVEL_FUNCTION(VUD_LogError, VQ_LOGLEVEL_ERROR)
VUD_LEVEL_FUNCTION(VUD_LogFatal, VQ_LOGLEVEL_FATAL)
VUD_LEVEL_FUNCTION(VUD_LogCrit, VQ_LOGLEVEL_CRIT)
VUD_LEVEL_FUNCTION(VUD_LogForce, VQ_LOGLEVEL_FORCE)

#undef VUD_LEVEL_FUNCTION

int VUD_LogSetup(int level, const char* fileName, int truncate, int nameIsUTF8) {
  FileLogger* log = obtain(kNone);
  FileLogger_SetLogLevel(log, static_cast<uint32_t>(level));
  FileLogger_SetFilename(log, fileName, truncate != 0, nameIsUTF8 != 0);
  vq_reportLoggerFD(FileLogger_GetFD(log));
  return log->openFailure;
}

void VUD_LogSetFD(int fd) {
  FileLogger* log = obtain(kInfo);
  FileLogger_SetFD(log, fd);
  vq_reportLoggerFD(fd);
}

int VUD_LogGetFD(void) { return FileLogger_GetFD(obtain()); }

int VUD_LogReOpen(void) {
  FileLogger* log = obtain();
  FileLogger_ReOpen(log);
  vq_reportLoggerFD(FileLogger_GetFD(log));
  return log->openFailure;
}

int VUD_GetLogLevel(void) { return static_cast<int>(FileLogger_GetLogLevel(obtain())); }

void VUD_SetLogLevel(int level) { FileLogger_SetLogLevel(obtain(kStdout), static_cast<uint32_t>(level)); }

const char* VUD_GetLogFileName(void) { return FileLogger_GetFileName(obtain()); }

VQ_Mutex* VUD_GetMutex(void) { return FileLogger_GetMutex(obtain()); }

}  // extern "C"
