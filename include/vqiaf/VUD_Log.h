/* The adapter log: the one process-wide log that libvqiaf and every
 * transport and codec library an adapter loads write their diagnostics to.
 *
 * The log is a FileLogger (vqcommon/vq_logger.h) made on the first call of
 * any function below. Made implicitly it writes to standard output
 * ("stdout") at level 7 (INFO). VUD_LogSetup makes it without either
 * default, VUD_LogSetFD at INFO without a file, VUD_SetLogLevel on
 * "stdout" keeping the level it is given. Levels are FileLogger's: 1 OFF,
 * 2 FORCE, 3 CRIT, 4 FATAL, 5 ERROR, 6 WARN, 7 INFO, 8 DEBUG, 9 TRACE; a line
 * is written when its level is not above the log's.
 *
 * Only the level-named functions and the VUD_DoLog family are for ordinary
 * diagnostics; the set-up and query functions belong to the adapter
 * program. The log lives until the process ends.
 *
 * Thread safety: any thread may call any function at any time, the first
 * call included: the log is made exactly once, and lines are serialised by
 * the logger's own mutex. */
#ifndef VQIAF_VUD_LOG_H
#define VQIAF_VUD_LOG_H

#include <stdarg.h>

#include "vqcommon/vq_thread.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

VQ_IAF_API void VUD_DoLog(int level, const char* format, va_list args);
VQ_IAF_API void VUD_DoLogV(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* category names an environment variable whose first letter, when set, may
 * replace the log's level for this line; null for none. */
VQ_IAF_API void VUD_DoLog_cat(const char* category, int level, const char* format, va_list args);

VQ_IAF_API void VUD_LogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogCrit(const char* format, ...) __attribute__((format(printf, 1, 2)));
VQ_IAF_API void VUD_LogForce(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Sets the level, then the file (as FileLogger_SetFilename), then reports
 * the descriptor. Returns 0 when the file was opened, 1 or 2 when the log
 * fell back to standard error. */
VQ_IAF_API int VUD_LogSetup(int level, const char* fileName, int truncate, int nameIsUTF8);
/* Writes to fd from now on; the log then has no file name. */
VQ_IAF_API void VUD_LogSetFD(int fd);
VQ_IAF_API int VUD_LogGetFD(void);
/* Opens the log's file again by its name, appending; returns the status as
 * VUD_LogSetup does. */
VQ_IAF_API int VUD_LogReOpen(void);
VQ_IAF_API int VUD_GetLogLevel(void);
VQ_IAF_API void VUD_SetLogLevel(int level);
/* "stdout", "stderr", a path, or null after VUD_LogSetFD; owned by the log
 * and valid until its destination changes. */
VQ_IAF_API const char* VUD_GetLogFileName(void);
/* The mutex the log writes its lines under, for callers that write to the
 * same descriptor by other means. */
VQ_IAF_API VQ_Mutex* VUD_GetMutex(void);

VQ_IAF_END_DECLS

#endif
