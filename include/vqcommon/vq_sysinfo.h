/* What the process learns about its machine and itself: CPUs and memory
 * (container limits included), CPU and operating-system descriptions, user,
 * working directory and swap rates; the wall clock and a cached date text;
 * stack traces for crash logs; and the mathematical functions behind the
 * engine's numeric built-ins.
 *
 * Nothing here ends the process: a source that cannot be read gives 0,
 * "Unknown CPU", "Unknown Linux platform", "unknown" or null as documented.
 *
 * Thread safety: every function may be called from any thread unless noted.
 * Cached values are computed on first use without a lock; concurrent first
 * calls compute the same value. */
#ifndef VQCOMMON_VQ_SYSINFO_H
#define VQCOMMON_VQ_SYSINFO_H

#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

/* ---- CPUs and memory ---- */

/* The machine's processor count: VQ_ASSUME_CPUS when it holds a positive
 * decimal number, else the "processor" entries of /proc/cpuinfo. Kept once
 * known; 0 (not kept) when /proc/cpuinfo cannot be read. */
VQ_COMMON_API int vq_getPhysicalCPUs(void);
/* CPUs the process may use: the tightest CPU quota of its control group
 * (quota / period, for example 1.5), else vq_getPhysicalCPUs(); never more
 * than its affinity mask holds (Cpus_allowed_list of /proc/self/status). */
VQ_COMMON_API double vq_availableCPUs(void);
/* vq_availableCPUs() rounded up, at most INT_MAX. */
VQ_COMMON_API int vq_numberOfCPUs(void);
/* Usable memory in MiB: physical memory, or the control group's memory
 * limit when lower; 0 when the physical size is unknown. */
VQ_COMMON_API double vq_physicalMemory(void);

/* ---- Descriptions (texts owned by the library, computed once) ---- */

/* One line describing the CPU, e.g. "vendor GenuineIntel family 6 model 85
 * stepping 4: <model name>"; "Unknown CPU" without /proc/cpuinfo. */
VQ_COMMON_API const char* vq_getCPUDetails(void);
/* The operating system's name from the release files, or
 * "Unknown Linux platform". */
VQ_COMMON_API const char* vq_getFullPlatformName(void);
/* For "key : value" lines: the value, two characters past the first ':'; the
 * terminator when there is no ':' or nothing follows it. */
VQ_COMMON_API char* find_colon(char* line);
/* Cuts line at its first newline and returns that position (the terminator
 * when there is none). */
VQ_COMMON_API char* strip_linebreak(char* line);

/* ---- The process ---- */

/* The effective user's name in UTF-8 (allocated): its user id in decimal
 * when it has no name, "unknown" when the system cannot look users up. */
VQ_COMMON_API char* vq_getUTF8UserName(void);
/* The working directory in UTF-8 (allocated), or null. */
VQ_COMMON_API char* vq_getUTF8CurrentDirectory(void);
VQ_COMMON_API int vq_getProcessId(void);
/* Swap-in and swap-out rates in pages per second from /proc/vmstat, sampled
 * at most every 100 ms (between samples the last rates come back). Returns
 * 0, the errno of opening /proc/vmstat, or 9 for a malformed file; the rates
 * are written only on 0. Thread-safe: every caller shares one sampler, so
 * two callers within 100 ms both get the rates of the same sample. */
VQ_COMMON_API int vq_get_os_statistics(double* swapInRate, double* swapOutRate);

/* ---- Clocks and date text ---- */

/* Wall-clock milliseconds since 1970. */
VQ_COMMON_API int64_t vq_sys_time(void);
VQ_COMMON_API uint64_t vq_systime(void);

/* A reusable local-time text "yyyy-MM-dd HH:mm:ss.mmm" (23 characters) whose
 * date part is formatted again only when the second changes. Caller storage;
 * one thread at a time. */
typedef struct TimeStampText {
  int64_t second; /* the second text holds; 0 = none yet */
  char text[24];
} TimeStampText;

VQ_COMMON_API void vq_timeStampInit(TimeStampText* ts);
VQ_COMMON_API void vq_timeStampDestroy(TimeStampText* ts);
/* The current local time as text, stored inside ts. */
VQ_COMMON_API const char* vq_timeStampGet(TimeStampText* ts);

/* ---- Stack traces and hooks ---- */

VQ_COMMON_API bool vq_canStackTrace(void);
/* Writes the calling thread's stack, one symbolic frame a line, to fd. */
VQ_COMMON_API void vq_stackTrace(int fd);
/* Does nothing; spin loops call it so the compiler keeps the loop. */
VQ_COMMON_API void VQ_dummyFunction(void);

/* ---- Mathematical functions of the engine's built-ins ---- */

VQ_COMMON_API double vq_pow(double x, double y);
VQ_COMMON_API double vq_exp(double x);
VQ_COMMON_API double vq_log(double x);
VQ_COMMON_API double vq_log10(double x);
VQ_COMMON_API double vq_sin(double x);
VQ_COMMON_API double vq_cos(double x);
VQ_COMMON_API double vq_tan(double x);
VQ_COMMON_API double vq_asin(double x);
VQ_COMMON_API double vq_acos(double x);
VQ_COMMON_API double vq_atan(double x);
VQ_COMMON_API double vq_atan2(double y, double x);
VQ_COMMON_API double vq_sinh(double x);
VQ_COMMON_API double vq_cosh(double x);
VQ_COMMON_API double vq_tanh(double x);
VQ_COMMON_API double vq_asinh(double x);
VQ_COMMON_API double vq_acosh(double x);
VQ_COMMON_API double vq_atanh(double x);
VQ_COMMON_API double vq_erf(double x);
/* The logarithm of the absolute value of the gamma function. */
VQ_COMMON_API double vq_gammal(double x);
VQ_COMMON_API double vq_cbrt(double x);
VQ_COMMON_API double vq_nextafter(double x, double y);
VQ_COMMON_API int64_t vq_ilogb(double x);
VQ_COMMON_API double vq_scalbn(double x, int n);
VQ_COMMON_API double vq_fmod(double x, double y);
/* The integral part of x, truncated towards zero. NaN and values outside the
 * 64-bit range give INT64_MIN, as the processor's own conversion does. */
VQ_COMMON_API int64_t vq_int(double x);
/* The fractional part of x, with x's sign. */
VQ_COMMON_API double vq_frac(double x);
/* x = mantissa * 2^exponent with the mantissa in [0.5, 1) for finite,
 * non-zero x (frexp). */
VQ_COMMON_API int64_t vq_exponent(double x);
VQ_COMMON_API double vq_mantissa(double x);

/* ---- Testing aid ---- */

/* Reads the machine files (/proc, /sys, /etc, /usr/lib) under root instead
 * of "/"; null restores "/". Forgets every cached value and the swap sampler's
 * state. Only for tests; no other call may run concurrently. */
VQ_COMMON_API void vq_sysinfoUseRoot(const char* root);

VQ_END_DECLS

#endif
