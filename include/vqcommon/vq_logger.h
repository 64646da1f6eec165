/* A small logger of timestamped, levelled lines for the plain C parts of the
 * system, and the process-wide logger behind VQ_LogInfo and its siblings.
 *
 * A line reads "2021-03-04 05:06:07.089 INFO  [140123456789] - message": the
 * local date and time to the millisecond, the level name padded to five
 * characters, the id of the writing thread and the message, then a newline.
 *
 * Levels are small integers, larger meaning more verbose: 1 OFF, 2 FORCE
 * (printed "#####"), 3 CRIT, 4 FATAL, 5 ERROR, 6 WARN, 7 INFO, 8 DEBUG,
 * 9 TRACE. A message is written when its level is not above the logger's.
 *
 * A destination is a file opened by name for appending, the standard error
 * or output stream (the names "stderr" and "stdout"), or a descriptor handed
 * over. A SIGHUP makes every logger that writes to a named file open that
 * name again before its next line, so that a log file moved away is replaced
 * by a fresh one of the old name. The handler only records the signal and
 * then runs the SIGHUP action that was installed before it.
 *
 * Thread safety: writing, level changes and destination changes of one
 * logger may run concurrently on any threads; they are serialised by the
 * logger's lock. The getters of names return the logger's own copies, which
 * a later destination change frees: read them while nobody changes the
 * destination. FileLogger_SetMutex belongs to set-up, before other threads
 * use the logger. */
#ifndef VQCOMMON_VQ_LOGGER_H
#define VQCOMMON_VQ_LOGGER_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"
#include "vq_thread.h"

VQ_BEGIN_DECLS

#define VQ_LOGLEVEL_OFF 1u
#define VQ_LOGLEVEL_FORCE 2u
#define VQ_LOGLEVEL_CRIT 3u
#define VQ_LOGLEVEL_FATAL 4u
#define VQ_LOGLEVEL_ERROR 5u
#define VQ_LOGLEVEL_WARN 6u
#define VQ_LOGLEVEL_INFO 7u
#define VQ_LOGLEVEL_DEBUG 8u
#define VQ_LOGLEVEL_TRACE 9u

/* One destination. Allocate with FileLogger_ctor, or embed it and set it up
 * with FileLogger_init. The fields are the logger's state; read them through
 * the getters and change them only through the functions below. */
typedef struct FileLogger {
  uint32_t level;          /* 7 (INFO) at creation */
  VQ_Mutex* lock;          /* serialises lines and destination changes */
  bool ownsLock;           /* the lock was allocated by the logger */
  int fd;                  /* destination descriptor; 2 at creation */
  char* buffer;            /* line buffer; starts with the cached date prefix */
  int bufferSize;          /* 1024 at creation, doubled while a line does not fit */
  int prefixLength;        /* length of the cached date prefix */
  int64_t cachedSecond;    /* second of the cached prefix; 0 for none */
  char* fileName;          /* name as given, null when none or after FileLogger_SetFD */
  char* utf8FileName;      /* the same name in UTF-8 */
  int isConsole;           /* the destination is a terminal: lines go out in the native code page */
  int openFailure;         /* 0 none; 1 an open failed and was reported; 2 failed silently */
  uint32_t hangupsHandled; /* SIGHUPs already answered by reopening */
} FileLogger;

/* Allocates a logger and sets it up as FileLogger_init does. */
VQ_COMMON_API FileLogger* FileLogger_ctor(void);
/* FileLogger_cleanup, then frees the logger. */
VQ_COMMON_API void FileLogger_dtor(FileLogger* logger);
/* Level INFO, its own lock, standard error, no name. The first call in the
 * process installs the SIGHUP handler. */
VQ_COMMON_API void FileLogger_init(FileLogger* logger);
/* Frees the names and the buffer, closes the descriptor unless it is 1 or 2
 * and destroys the lock when the logger owns it. */
VQ_COMMON_API void FileLogger_cleanup(FileLogger* logger);

/* Writes to the named file from now on: "stderr" and "stdout" select
 * descriptors 2 and 1; any other name is opened write-only, created with mode
 * 0644, for appending and, when truncate is set, emptied. name is UTF-8 when
 * nameIsUTF8 is set, otherwise in the native code page. A file that cannot be
 * opened leaves the logger on standard error under the name "stderr"; a UTF-8
 * name also writes "Unable to open logfile \"<name>\": <reason>" to standard
 * error. The descriptor of the previous named file is closed. name may be
 * one of the logger's own names (from the getters below). Returns whether
 * the destination is a terminal. */
VQ_COMMON_API int FileLogger_SetFilename(FileLogger* logger, const char* name, bool truncate, bool nameIsUTF8);
/* Writes to fd from now on; the logger has no name. The descriptor of a
 * previous named file is closed. The logger closes fd at cleanup unless it is
 * 1 or 2, but not when another destination replaces it. Returns whether fd is
 * a terminal. */
VQ_COMMON_API int FileLogger_SetFD(FileLogger* logger, int fd);
/* Opens the logger's file again by its UTF-8 name, in append mode. Nothing
 * happens to a logger without a name. */
VQ_COMMON_API void FileLogger_ReOpen(FileLogger* logger);

VQ_COMMON_API void FileLogger_SetLogLevel(FileLogger* logger, uint32_t level);
VQ_COMMON_API uint32_t FileLogger_GetLogLevel(FileLogger* logger);
VQ_COMMON_API int FileLogger_GetFD(FileLogger* logger);
VQ_COMMON_API const char* FileLogger_GetFileName(FileLogger* logger);
VQ_COMMON_API const char* FileLogger_GetUTF8FileName(FileLogger* logger);
VQ_COMMON_API VQ_Mutex* FileLogger_GetMutex(FileLogger* logger);
/* Serialises the logger with mutex from now on (for instance to share one
 * lock with other writers of the same file). The caller keeps mutex alive
 * for the logger's lifetime; a lock the logger owned is destroyed. */
VQ_COMMON_API void FileLogger_SetMutex(FileLogger* logger, VQ_Mutex* mutex);

/* Installs the SIGHUP handler again; the action installed at this moment
 * becomes the one it chains to (unless that is the handler itself). Returns
 * the result of sigaction. */
VQ_COMMON_API int FileLogger_reinstallSignalHandler(void);

/* Writes one line at level. When envName is not null and that environment
 * variable is set, its first letter may replace the logger's level for this
 * line: T(race), D(ebug), I(nfo), W(arn), E(rror), F(atal), C(rit) or A,
 * O(ff), in either case (A only in upper case); the variable is read on every
 * call. Write errors are ignored. */
VQ_COMMON_API void FileLogger_DoLog_cat(FileLogger* logger, const char* envName, uint32_t level, const char* format,
                                        va_list args);
VQ_COMMON_API void FileLogger_DoLog(FileLogger* logger, uint32_t level, const char* format, va_list args);
VQ_COMMON_API void FileLogger_LogTrace(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogDebug(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogInfo(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogWarn(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogError(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogFatal(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogCrit(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
VQ_COMMON_API void FileLogger_LogForce(FileLogger* logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/* "OFF", "CRIT", ... "TRACE", ignoring ASCII case, give 1 and 3 to 9; any
 * other text (FORCE included) and null give 0. */
VQ_COMMON_API uint32_t FileLogger_StringToLogLevel(const char* text);
/* The name used in lines: "OFF", "#####", "CRIT", ... "TRACE"; "NULL" for a
 * number outside 1 to 9. A static text. */
VQ_COMMON_API const char* FileLogger_LogLevelToString(uint32_t level);

/* The process logger. It is created once, on first use, and lives until the
 * process ends. Unless said otherwise a function that creates it gives it
 * level INFO and standard error under the name "stderr". */
VQ_COMMON_API void VQ_LogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogCrit(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_LogForce(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_COMMON_API void VQ_DoLog(uint32_t level, const char* format, va_list args);
VQ_COMMON_API void VQ_DoLogV(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Sets the level, then the file (FileLogger_SetFilename). A logger created
 * here starts without a name on standard error. Returns the console flag. */
VQ_COMMON_API int VQ_LogSetup(uint32_t level, const char* name, bool truncate, bool nameIsUTF8);
/* As VQ_LogSetup without touching the level. */
VQ_COMMON_API int VQ_LogSetFilename(const char* name, bool truncate, bool nameIsUTF8);
/* FileLogger_ReOpen of the process logger; nothing when there is none yet. */
VQ_COMMON_API void VQ_LogReOpen(void);
/* FileLogger_SetFD of the process logger (created without a name). */
VQ_COMMON_API int VQ_LogSetFD(int fd);
VQ_COMMON_API void VQ_LogSetLevel(uint32_t level);
VQ_COMMON_API uint32_t VQ_GetLogLevel(void);
VQ_COMMON_API const char* VQ_GetLogFileName(void);
VQ_COMMON_API int VQ_GetLogFD(void);
VQ_COMMON_API const char* VQ_GetUTF8LogFileName(void);
VQ_COMMON_API void VQ_SetMutex(VQ_Mutex* mutex);
VQ_COMMON_API uint32_t VQ_StringToLogLevel(const char* text);
VQ_COMMON_API const char* VQ_LogLevelToString(uint32_t level);
/* Hook for programs that must learn the log's descriptor; does nothing here. */
VQ_COMMON_API void vq_reportLoggerFD(int fd);

VQ_END_DECLS

#endif
