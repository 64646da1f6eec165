/* The logging entry points of plug-ins: plain C functions, exported by the
 * library, that log by category through the process logger.
 *
 * Plug-in levels (trw_log_level_t) and the levels they are written at:
 *   0 CRIT, 1 FATAL, 2 ERROR, 3 WARN, 4 INFO, 5 DEBUG, 6 TRACE,
 *   7 and above FORCE.
 *
 * Thread safety: both functions may be called from any thread. Each looks
 * the category up on every call; plug-ins that log often keep the level they
 * read with trw_get_log_level. */
#ifndef CONNECTIVITY_TRW_LOG_H
#define CONNECTIVITY_TRW_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t trw_log_level_t;

/* The plug-in levels by name; a smaller value is more severe. */
enum {
  TRW_LOG_CRIT = 0,
  TRW_LOG_FATAL = 1,
  TRW_LOG_ERROR = 2,
  TRW_LOG_WARN = 3,
  TRW_LOG_INFO = 4,
  TRW_LOG_DEBUG = 5,
  TRW_LOG_TRACE = 6
};

/* Writes the printf-style message in category at level when the category's
 * threshold lets it through; nothing is formatted otherwise. Before a process
 * logger exists the message goes to standard error with a newline, whatever
 * the level. category must not be null; a null format is written as the
 * text "(null)". */
void trw_log_at(const char* category, trw_log_level_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* The threshold of category as a plug-in level: 1 (FATAL) to 6 (TRACE), and
 * 0 when the threshold is OFF, FORCE or CRIT. 6 before a process logger
 * exists, since trw_log_at then writes every message. category must not be
 * null. */
trw_log_level_t trw_get_log_level(const char* category);

#ifdef __cplusplus
}
#endif

#endif
