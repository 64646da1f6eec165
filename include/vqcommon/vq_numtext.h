/* Conversions between doubles and decimal text.
 *
 * vq_g_fmt writes the shortest text that reads back to the same double, in
 * the system's own layout (".5", "100000", "1e+06", "-0", "Infinity", "NaN").
 * vq_g_fmt_fixed and vq_g_fmt_scientific write correctly rounded texts with a
 * given number of decimals or significant digits into a bounded buffer.
 * vq_strtod reads decimal text back, correctly rounded. Exact ties round to
 * the even neighbour throughout.
 *
 * Thread safety: every function may run on any number of threads at once.
 * No call shares memory with another or takes a lock. */
#ifndef VQCOMMON_VQ_NUMTEXT_H
#define VQCOMMON_VQ_NUMTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

/* Bytes vq_g_fmt may write, terminator included. */
#define VQ_G_FMT_SIZE 25

/* Reads a double as the C library's strtod does: leading white space, an
 * optional sign, then a decimal number, a hexadecimal number ("0x1.8p3"),
 * "inf", "infinity" or "nan" with an optional "(chars)" (letters case-blind).
 * The result is correctly rounded. *end (when end is not null) receives the
 * first character not used, or text when nothing could be read (the result
 * is then 0; a null text reads nothing). A value too large gives +-HUGE_VAL
 * with errno ERANGE. A value too small gives zero or a subnormal, with errno
 * ERANGE unless the subnormal is exact; a text that rounds up to DBL_MIN is
 * not an underflow. Otherwise errno is left alone. The decimal point is
 * always '.', whatever the locale. */
VQ_COMMON_API double vq_strtod(const char* text, char** end);

/* Writes the shortest text that vq_strtod reads back as x into out, which
 * must hold VQ_G_FMT_SIZE bytes, and returns out. With the decimal digits
 * d1..dn and the value 0.d1..dn x 10^p: exponential form ("1.5e+10",
 * "1e-05") when p < -3 or p > n + 5, otherwise plain digits with no zero
 * before the point (".0001", "123.456", "100000"). Negative values and
 * negative zero start with '-'. */
VQ_COMMON_API char* vq_g_fmt(char* out, double x);

/* Writes x rounded to places decimals (at most 100; a negative count rounds
 * to tens, hundreds, ... and writes no point), padded with zeros to exactly
 * that many decimals ("1.500", "-0.00"). Returns out, or null when the text
 * and its terminator do not fit in size bytes or size is below 2; the
 * buffer's contents are then unspecified. "NaN" and "Infinity" ("-Infinity")
 * stand for the special values. */
VQ_COMMON_API char* vq_g_fmt_fixed(char* out, size_t size, int places, double x);

/* Writes x with digits significant digits (at least 1, at most 100) in
 * exponential form with an exponent of at least two digits: "1.23e+03",
 * "5e+00". Zero of either sign writes "0." and digits - 1 zeros, then
 * "e+00" ("0.e+00", "0.00e+00"). Returns out, or null as vq_g_fmt_fixed. */
VQ_COMMON_API char* vq_g_fmt_scientific(char* out, size_t size, int digits, double x);

/* Rounds x to an integer, exact ties to even (under the default rounding
 * mode). Values beyond the 64-bit range give INT64_MAX or INT64_MIN; NaN
 * gives INT64_MIN. */
VQ_COMMON_API int64_t vq_bankerRound(double x);

VQ_END_DECLS

#endif
