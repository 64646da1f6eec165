// File logger of timestamped lines, the process logger and the SIGHUP reopen.
#include "vqcommon/vq_logger.h"

#include "fd_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <unistd.h>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace {

// Doubling from 1024 reaches 2^30 exactly, after 20 steps, so a grown buffer never passes the cap
// and its size still fits the int field. The start must also hold the whole line header, at most
// 55 characters with a four-digit year, because the header is written without a growth check.
constexpr int kInitialBufferSize = 1024;
// A line never needs more; a longer message is cut rather than doubling the
// buffer past what an int can count.
constexpr int64_t kMaxBufferSize = int64_t{1} << 30;

// The index is the numeric level, so the order must follow the VQ_LOGLEVEL_ constants. Entry 0
// doubles as the answer for levels out of range.
const char* const kLevelNames[] = {"NULL", "OFF", "#####", "CRIT", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

// SIGHUPs received so far. The handler only counts; each logger compares the
// count with the SIGHUPs it has answered before writing its next line, and
// opens its file again when they differ. Nothing but this lock-free counter
// is touched in signal context.
std::atomic<uint32_t> g_hangups{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the SIGHUP counter must be usable in a signal handler");

// Written by installHangupHandler and read in signal context. While it is still zeroed it reads as
// SIG_DFL, and onHangup then chains to nothing.
struct sigaction g_previousHangupAction;
std::once_flag g_hangupHandlerInstalled;

std::atomic<FileLogger*> g_processLogger{nullptr};
std::mutex g_processLoggerCreation;

// Counts first, then passes the signal on to the action that was installed before. A previous
// SIG_DFL or SIG_IGN is not imitated, so a SIGHUP no longer ends the process once this handler is
// in place.
void onHangup(int signal, siginfo_t* info, void* context) {
  g_hangups.fetch_add(1, std::memory_order_relaxed);
  if (signal != SIGHUP) return;
  const struct sigaction& previous = g_previousHangupAction;
  // The two handler pointers may share storage; SA_SIGINFO tells which of them is the valid one.
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
}

// May run again after other code has replaced the SIGHUP action: that replacement then becomes the
// previous action and is chained to. Returns what sigaction returned, 0 on success.
int installHangupHandler() {
  struct sigaction action {};
  action.sa_sigaction = onHangup;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  int result = sigaction(SIGHUP, &action, &previous);
  // Chaining to ourselves would recurse without end.
  bool previousIsOurs = (previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction == onHangup;
  if (result == 0 && !previousIsOurs) g_previousHangupAction = previous;
  return result;
}

// Descriptors 1 and 2 belong to the process, so the logger never closes them.
bool isStandardStream(int fd) { return fd == 1 || fd == 2; }

// The descriptor came from opening the logger's own file name.
bool ownsNamedFile(const FileLogger* logger) { return logger->fileName != nullptr && !isStandardStream(logger->fd); }


// Points the logger at the named destination. The caller holds the lock, so
// no line is being written to the descriptor that is swapped here.
int setFilenameLocked(FileLogger* logger, const char* name, bool truncate, bool nameIsUTF8) {
  // Read before the file is opened: a SIGHUP that arrives during the open leaves the counts
  // different and causes another reopen at the next line, instead of being lost.
  logger->hangupsHandled = g_hangups.load(std::memory_order_relaxed);
  // Has to run while the old fileName is still set, since that name is what marks the descriptor
  // as the logger's own. One handed over through FileLogger_SetFD has no name and stays open here.
  if (ownsNamedFile(logger)) close(logger->fd);
  // The copies come first: the name may be one of the logger's own (a reopen,
  // or a caller passing a getter's result back), which is freed here.
  char* fileName = vq_strdup(name);
  char* utf8FileName = nameIsUTF8 ? vq_strdup(name) : vq_CstrToUTF8(name);
  vq_free(logger->fileName);
  vq_free(logger->utf8FileName);
  logger->fileName = fileName;
  logger->utf8FileName = utf8FileName;
  // The argument may just have been freed along with the old names, so only the copy is used from
  // here on.
  name = fileName;

  int fd = -1;
  // The two stream names are matched exactly; a real file called stderr needs a path such as
  // "./stderr".
  if (strcmp(name, "stderr") == 0) {
    fd = 2;
  } else if (strcmp(name, "stdout") == 0) {
    fd = 1;
  } else {
    // O_APPEND puts each write at the current end of the file, even when another process appends
    // to it too. O_CLOEXEC keeps the descriptor out of programs started by exec.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    if (nameIsUTF8) {
      char* error = vq_openFileUTF8(&fd, name, flags, 0644);
      if (error != nullptr) {
        fprintf(stderr, "Unable to open logfile \"%s\": %s\n", name, error);
        fflush(stderr);
        vq_free(error);
        logger->openFailure = 1;
      }
    } else {
      fd = open(name, flags, 0644);
    }
  }
  // The logger falls back to stderr under that name as well, so a later reopen goes to stderr
  // again and does not retry the file.
  if (fd < 0) {
    // 1 stands for a failure already reported on stderr above, 2 for one that was not. A value set
    // earlier is kept.
    if (logger->openFailure == 0) logger->openFailure = 2;
    vq_free(logger->fileName);
    vq_free(logger->utf8FileName);
    logger->fileName = vq_strdup("stderr");
    logger->utf8FileName = vq_strdup("stderr");
    fd = 2;
  }
  logger->fd = fd;
  logger->isConsole = vq_isConsole(fd);
  return logger->isConsole;
}

// Never truncates: a file renamed away by log rotation is created anew, and one still in place is
// continued. Without a name, as after FileLogger_SetFD, there is nothing to reopen.
void reopenLocked(FileLogger* logger) {
  if (logger->utf8FileName != nullptr) setFilenameLocked(logger, logger->utf8FileName, false, true);
}

// Several SIGHUPs between two lines cost one reopen: with 2 handled and 5 received, the count
// jumps to 5 at once. A logger that writes nothing keeps its old file open until its next line.
void answerHangupLocked(FileLogger* logger) {
  uint32_t hangups = g_hangups.load(std::memory_order_relaxed);
  if (hangups == logger->hangupsHandled) return;
  // Stored here too because reopenLocked leaves the count alone when the logger has no name.
  logger->hangupsHandled = hangups;
  reopenLocked(logger);
}

// Only the first letter counts, so "w" and "Warning" both mean WARN. A recognised value replaces
// the given level, in either direction; an unset variable or an unknown letter keeps it.
uint32_t levelFromEnvironment(const char* envName, uint32_t level) {
  if (envName == nullptr) return level;
  const char* value = getenv(envName);
  if (value == nullptr) return level;
  switch (value[0]) {
    case 'T':
    case 't': return VQ_LOGLEVEL_TRACE;
    case 'D':
    case 'd': return VQ_LOGLEVEL_DEBUG;
    case 'I':
    case 'i': return VQ_LOGLEVEL_INFO;
    case 'W':
    case 'w': return VQ_LOGLEVEL_WARN;
    case 'E':
    case 'e': return VQ_LOGLEVEL_ERROR;
    case 'F':
    case 'f': return VQ_LOGLEVEL_FATAL;
    case 'C':
    case 'c':
    case 'A': return VQ_LOGLEVEL_CRIT;
    case 'O':
    case 'o': return VQ_LOGLEVEL_OFF;
    default: return level;
  }
}

// Writes "yyyy-MM-dd HH:mm:ss." for second at the start of the buffer unless
// it is there already.
void cachePrefixLocked(FileLogger* logger, time_t second) {
  // Zero means that nothing is cached yet. The text can be reused because FileLogger_DoLog_cat
  // writes only behind prefixLength and growing the buffer preserves its contents.
  if (logger->cachedSecond != 0 && logger->cachedSecond == second) return;
  struct tm local {};
  localtime_r(&second, &local);
  logger->prefixLength = snprintf(logger->buffer, static_cast<size_t>(logger->bufferSize),
                                  "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900, local.tm_mon + 1,
                                  local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 60));
  logger->cachedSecond = second;
}

// Double-checked creation: the first load avoids the mutex once the logger exists. Callers that
// choose a destination themselves pass false; the logger then starts on descriptor 2 without a
// name.
FileLogger* processLogger(bool defaultDestination) {
  FileLogger* logger = g_processLogger.load(std::memory_order_acquire);
  if (logger != nullptr) return logger;
  std::lock_guard<std::mutex> guard(g_processLoggerCreation);
  logger = g_processLogger.load(std::memory_order_relaxed);
  if (logger == nullptr) {
    logger = FileLogger_ctor();
    if (defaultDestination) FileLogger_SetFilename(logger, "stderr", false, true);
    // Published last, with release order, so a thread that takes the pointer without the mutex
    // sees a fully built logger.
    g_processLogger.store(logger, std::memory_order_release);
  }
  return logger;
}

}  // namespace

extern "C" {

FileLogger* FileLogger_ctor() {
  auto* logger = static_cast<FileLogger*>(vq_malloc(sizeof(FileLogger)));
  FileLogger_init(logger);
  return logger;
}

void FileLogger_dtor(FileLogger* logger) {
  FileLogger_cleanup(logger);
  vq_free(logger);
}

// Prepares raw storage, which the caller may also provide itself; pair it with FileLogger_cleanup,
// and FileLogger_ctor with FileLogger_dtor. The signal handler is installed once for all loggers.
void FileLogger_init(FileLogger* logger) {
  std::call_once(g_hangupHandlerInstalled, installHangupHandler);
  logger->level = VQ_LOGLEVEL_INFO;
  logger->lock = static_cast<VQ_Mutex*>(vq_malloc(sizeof(VQ_Mutex)));
  vq_Mutex_init(logger->lock);
  logger->ownsLock = true;
  logger->fd = 2;
  logger->buffer = static_cast<char*>(vq_malloc(kInitialBufferSize));
  logger->bufferSize = kInitialBufferSize;
  logger->prefixLength = 0;
  logger->cachedSecond = 0;
  logger->fileName = nullptr;
  logger->utf8FileName = nullptr;
  logger->isConsole = 0;
  logger->openFailure = 0;
  // SIGHUPs from before this logger existed need no answer from it.
  logger->hangupsHandled = g_hangups.load(std::memory_order_relaxed);
}

// Takes no lock and destroys an owned one, so no other thread may still be using the logger.
void FileLogger_cleanup(FileLogger* logger) {
  vq_free(logger->fileName);
  vq_free(logger->utf8FileName);
  logger->fileName = nullptr;
  logger->utf8FileName = nullptr;
  vq_free(logger->buffer);
  logger->buffer = nullptr;
  // This also closes a descriptor handed over through FileLogger_SetFD, unless it is 1 or 2.
  if (!isStandardStream(logger->fd)) close(logger->fd);
  if (logger->ownsLock) {
    vq_Mutex_destroy(logger->lock);
    vq_free(logger->lock);
  }
  logger->lock = nullptr;
}

int FileLogger_SetFilename(FileLogger* logger, const char* name, bool truncate, bool nameIsUTF8) {
  vq_Mutex_lock(logger->lock);
  int console = setFilenameLocked(logger, name, truncate, nameIsUTF8);
  vq_Mutex_unlock(logger->lock);
  return console;
}

// Dropping both names exempts the logger from reopening, since a bare descriptor cannot be opened
// again.
int FileLogger_SetFD(FileLogger* logger, int fd) {
  vq_Mutex_lock(logger->lock);
  if (ownsNamedFile(logger)) close(logger->fd);
  vq_free(logger->fileName);
  vq_free(logger->utf8FileName);
  logger->fileName = nullptr;
  logger->utf8FileName = nullptr;
  logger->fd = fd;
  logger->isConsole = vq_isConsole(fd);
  // Copied under the lock, as another thread may switch the destination right after the unlock.
  int console = logger->isConsole;
  vq_Mutex_unlock(logger->lock);
  return console;
}

void FileLogger_ReOpen(FileLogger* logger) {
  vq_Mutex_lock(logger->lock);
  reopenLocked(logger);
  vq_Mutex_unlock(logger->lock);
}

void FileLogger_SetLogLevel(FileLogger* logger, uint32_t level) {
  vq_Mutex_lock(logger->lock);
  // Atomic because FileLogger_GetLogLevel reads the level without the lock, which lets filtered
  // messages return without contending for it.
  __atomic_store_n(&logger->level, level, __ATOMIC_RELAXED);
  vq_Mutex_unlock(logger->lock);
}

uint32_t FileLogger_GetLogLevel(FileLogger* logger) { return __atomic_load_n(&logger->level, __ATOMIC_RELAXED); }

int FileLogger_GetFD(FileLogger* logger) {
  vq_Mutex_lock(logger->lock);
  int fd = logger->fd;
  vq_Mutex_unlock(logger->lock);
  return fd;
}

// The pointer stays the logger's own and is valid only until the destination is next set or
// reopened, which a SIGHUP can also bring about.
const char* FileLogger_GetFileName(FileLogger* logger) { return logger->fileName; }

const char* FileLogger_GetUTF8FileName(FileLogger* logger) { return logger->utf8FileName; }

VQ_Mutex* FileLogger_GetMutex(FileLogger* logger) { return logger->lock; }

// Swaps the lock without holding it, so this belongs before the logger is shared between threads.
// The given mutex stays the caller's and must outlive its use here.
void FileLogger_SetMutex(FileLogger* logger, VQ_Mutex* mutex) {
  if (logger->ownsLock) {
    vq_Mutex_destroy(logger->lock);
    vq_free(logger->lock);
  }
  logger->lock = mutex;
  logger->ownsLock = false;
}

int FileLogger_reinstallSignalHandler() { return installHangupHandler(); }

void FileLogger_DoLog_cat(FileLogger* logger, const char* envName, uint32_t level, const char* format, va_list args) {
  // Higher numbers are more verbose: going by the positions in kLevelNames, DEBUG (8) is dropped
  // at a threshold of INFO (7).
  if (level > levelFromEnvironment(envName, FileLogger_GetLogLevel(logger))) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);

  vq_Mutex_lock(logger->lock);
  // Before any formatting, so that this line already goes to the reopened file.
  answerHangupLocked(logger);
  cachePrefixLocked(logger, now.tv_sec);
  int offset = logger->prefixLength;
  // Adds at most 35 characters: three digits of milliseconds, the padded level, a thread id of up
  // to 20 digits and the punctuation. 5 ms prints as "005".
  offset += snprintf(logger->buffer + offset, static_cast<size_t>(logger->bufferSize - offset), "%03d %-5s [%lu] - ",
                     static_cast<int>(now.tv_nsec / 1000000), FileLogger_LogLevelToString(level),
                     static_cast<unsigned long>(vq_getThreadID()));

  va_list again;
  // The first vsnprintf uses up args; a second pass after growing the buffer needs its own copy.
  va_copy(again, args);
  int64_t messageLength =
      vsnprintf(logger->buffer + offset, static_cast<size_t>(logger->bufferSize - offset), format, args);
  // A format the C library cannot expand (an unconvertible wide text) is
  // written as it stands rather than lost.
  const char* unexpanded = nullptr;
  if (messageLength < 0) {
    unexpanded = format;
    messageLength = static_cast<int64_t>(strlen(format));
  }
  // With offset 50, a message of 971 bytes needs 1024 and fits the initial buffer; one of 972
  // needs 1025 and doubles it to 2048.
  int64_t needed = offset + messageLength + 3;
  if (unexpanded != nullptr || needed > logger->bufferSize) {
    int64_t size = logger->bufferSize;
    while (size < needed && size < kMaxBufferSize) size *= 2;
    if (size != logger->bufferSize) {
      // The header written so far moves along with the block. The buffer keeps its larger size for
      // later lines.
      logger->buffer = static_cast<char*>(vq_realloc(logger->buffer, static_cast<size_t>(size)));
      logger->bufferSize = static_cast<int>(size);
    }
    // Room for the message, then the newline and the terminator.
    messageLength = std::min(messageLength, size - offset - 2);
    if (unexpanded != nullptr) {
      memcpy(logger->buffer + offset, unexpanded, static_cast<size_t>(messageLength));
    } else {
      // The extra byte is for the terminator, which the newline then overwrites. A cut message
      // ends at size - 2 at the latest, leaving the last two bytes for newline and terminator.
      vsnprintf(logger->buffer + offset, static_cast<size_t>(messageLength + 1), format, again);
    }
  }
  va_end(again);
  size_t lineLength = static_cast<size_t>(offset + messageLength);
  logger->buffer[lineLength++] = '\n';
  logger->buffer[lineLength] = '\0';

  // A console gets the native encoding, whose length can differ and is measured again; other
  // destinations receive the buffer's bytes unchanged.
  if (logger->isConsole) {
    char* native = vq_UTF8ToCstr(logger->buffer);
    vqcommon::writeAll(logger->fd, native, strlen(native));
    vq_free(native);
  } else {
    vqcommon::writeAll(logger->fd, logger->buffer, lineLength);
  }
  vq_Mutex_unlock(logger->lock);
}

void FileLogger_DoLog(FileLogger* logger, uint32_t level, const char* format, va_list args) {
  FileLogger_DoLog_cat(logger, nullptr, level, format, args);
}

// C variadic arguments cannot be passed on as they are, so each generated function opens its own
// va_list and hands that to FileLogger_DoLog.
#define VQ_FILELOGGER_AT(function, level)                      \
  void function(FileLogger* logger, const char* format, ...) { \
    va_list args;                                              \
    va_start(args, format);                                    \
    FileLogger_DoLog(logger, level, format, args);             \
    va_end(args);                                              \
  }
VQ_FILELOGGER_AT(FileLogger_LogTrace, VQ_LOGLEVEL_TRACE)
VQ_FILELOGGER_AT(FileLogger_LogDebug, VQ_LOGLEVEL_DEBUG)
VQ_FILELOGGER_AT(FileLogger_LogInfo, VQ_LOGLEVEL_INFO)
VQ_FILELOGGER_AT(FileLogger_LogWarn, VQ_LOGLEVEL_WARN)
VQ_FILELOGGER_AT(FileLogger_LogError, VQ_LOGLEVEL_ERROR)
VQ_FILELOGGER_AT(FileLogger_LogFatal, VQ_LOGLEVEL_FATAL)
VQ_FILELOGGER_AT(FileLogger_LogCrit, VQ_LOGLEVEL_CRIT)
VQ_FILELOGGER_AT(FileLogger_LogForce, VQ_LOGLEVEL_FORCE)
#undef VQ_FILELOGGER_AT

uint32_t FileLogger_StringToLogLevel(const char* text) {
  // Whole names are compared without regard to case: "warn" is found, "warning" gives 0, as do
  // null and unknown text. FORCE is skipped, so its name cannot be parsed back.
  if (text == nullptr) return 0;
  for (uint32_t level = VQ_LOGLEVEL_OFF; level <= VQ_LOGLEVEL_TRACE; ++level) {
    if (level != VQ_LOGLEVEL_FORCE && strcasecmp(text, kLevelNames[level]) == 0) return level;
  }
  return 0;
}

const char* FileLogger_LogLevelToString(uint32_t level) {
  return level >= VQ_LOGLEVEL_OFF && level <= VQ_LOGLEVEL_TRACE ? kLevelNames[level] : kLevelNames[0];
}

#define VQ_PROCESSLOGGER_AT(function, level)                    \
  void function(const char* format, ...) {                      \
    va_list args;                                               \
    va_start(args, format);                                     \
    FileLogger_DoLog(processLogger(true), level, format, args); \
    va_end(args);                                               \
  }
VQ_PROCESSLOGGER_AT(VQ_LogTrace, VQ_LOGLEVEL_TRACE)
VQ_PROCESSLOGGER_AT(VQ_LogDebug, VQ_LOGLEVEL_DEBUG)
VQ_PROCESSLOGGER_AT(VQ_LogInfo, VQ_LOGLEVEL_INFO)
VQ_PROCESSLOGGER_AT(VQ_LogWarn, VQ_LOGLEVEL_WARN)
VQ_PROCESSLOGGER_AT(VQ_LogError, VQ_LOGLEVEL_ERROR)
VQ_PROCESSLOGGER_AT(VQ_LogFatal, VQ_LOGLEVEL_FATAL)
VQ_PROCESSLOGGER_AT(VQ_LogCrit, VQ_LOGLEVEL_CRIT)
VQ_PROCESSLOGGER_AT(VQ_LogForce, VQ_LOGLEVEL_FORCE)
#undef VQ_PROCESSLOGGER_AT

void VQ_DoLog(uint32_t level, const char* format, va_list args) {
  FileLogger_DoLog(processLogger(true), level, format, args);
}

void VQ_DoLogV(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FileLogger_DoLog(processLogger(true), level, format, args);
  va_end(args);
}

// The level is in force before the destination changes. The result is nonzero when the new
// destination is a console.
int VQ_LogSetup(uint32_t level, const char* name, bool truncate, bool nameIsUTF8) {
  FileLogger* logger = processLogger(false);
  FileLogger_SetLogLevel(logger, level);
  return FileLogger_SetFilename(logger, name, truncate, nameIsUTF8);
}

int VQ_LogSetFilename(const char* name, bool truncate, bool nameIsUTF8) {
  return FileLogger_SetFilename(processLogger(false), name, truncate, nameIsUTF8);
}

// Does not create a logger merely to reopen it.
void VQ_LogReOpen() {
  FileLogger* logger = g_processLogger.load(std::memory_order_acquire);
  if (logger != nullptr) FileLogger_ReOpen(logger);
}

int VQ_LogSetFD(int fd) { return FileLogger_SetFD(processLogger(false), fd); }

// Sets no destination, so a logger first created here is given stderr by name; VQ_LogSetFD passes
// false because it replaces the destination at once.
void VQ_LogSetLevel(uint32_t level) { FileLogger_SetLogLevel(processLogger(true), level); }

uint32_t VQ_GetLogLevel() { return FileLogger_GetLogLevel(processLogger(true)); }

// Gives "stderr" when this call creates the logger, and null after VQ_LogSetFD.
const char* VQ_GetLogFileName() { return FileLogger_GetFileName(processLogger(true)); }

int VQ_GetLogFD() { return FileLogger_GetFD(processLogger(true)); }

const char* VQ_GetUTF8LogFileName() { return FileLogger_GetUTF8FileName(processLogger(true)); }

void VQ_SetMutex(VQ_Mutex* mutex) { FileLogger_SetMutex(processLogger(true), mutex); }

uint32_t VQ_StringToLogLevel(const char* text) { return FileLogger_StringToLogLevel(text); }

const char* VQ_LogLevelToString(uint32_t level) { return FileLogger_LogLevelToString(level); }

void vq_reportLoggerFD(int fd) {}

}  // extern "C"
