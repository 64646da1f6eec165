/* Growable text and byte buffers, and the small text routines that go with
 * them (escaping, trimming, truthy text, integer parsing, fixed-width hex).
 *
 * A CStringBuffer holds a text that is always terminated; a ByteBuffer holds
 * bytes without a terminator. Both live in caller storage and keep their
 * contents in a block from vq_malloc. When an operation needs more room the
 * storage grows to twice what is needed (needed + needed / 2 from 5000 bytes
 * on); running out of memory ends the process. Appended data may come from
 * the buffer itself. Texts documented as "allocated" are released with
 * vq_free.
 *
 * Thread safety: a buffer is used by one thread at a time; the text routines
 * may be called from any thread. */
#ifndef VQCOMMON_VQ_BUFFER_H
#define VQCOMMON_VQ_BUFFER_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

typedef struct CStringBuffer {
  uint64_t length;   /* characters in the text, terminator not counted */
  uint64_t capacity; /* bytes of storage */
  char* text;        /* terminated */
} CStringBuffer;

typedef struct ByteBuffer {
  uint64_t length;   /* bytes held */
  uint64_t capacity; /* bytes of storage */
  unsigned char* bytes;
} ByteBuffer;

/* ---- CStringBuffer ---- */

/* Starts an empty text with size bytes of storage (20 when size is 0);
 * returns the storage. */
VQ_COMMON_API char* vq_strbufInit(CStringBuffer* buf, uint64_t size);
/* Frees the text when freeText is true; otherwise the text, from
 * vq_strbufGetString, is now the caller's to vq_free. The buffer is then
 * empty and without storage; vq_strbufInit starts it again. */
VQ_COMMON_API void vq_strbufDestroy(CStringBuffer* buf, bool freeText);

/* Appends text; a null text appends "null". */
VQ_COMMON_API void vq_strbufAppendString(CStringBuffer* buf, const char* text);
/* Appends the first n bytes of text, fewer when text ends before; a null
 * text appends "null". */
VQ_COMMON_API void vq_strbufAppendStringN(CStringBuffer* buf, const char* text, uint64_t n);
VQ_COMMON_API void vq_strbufAppendChar(CStringBuffer* buf, char c);
/* Appends the printf-style expansion of format; a null format appends
 * "null". The arguments must not point into the buffer's own text. Ends the
 * process when the C library cannot format (an encoding error). */
VQ_COMMON_API void vq_strbufAppendFormat(CStringBuffer* buf, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* The same from an argument list, whatever the length of the expansion; when
 * the C library cannot format, nothing is appended. */
VQ_COMMON_API void vq_strbufAppendVA(CStringBuffer* buf, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
/* Appends other's whole text (other may be buf). */
VQ_COMMON_API void vq_strbufAppendBuf(CStringBuffer* buf, const CStringBuffer* other);

/* Appends text (null as "null") with newline, carriage return, double quote
 * and backslash written as \n, \r, \" and \\. */
VQ_COMMON_API void vq_strbufAppendStringEscape(CStringBuffer* buf, const char* text);
/* As vq_strbufAppendStringEscape for values that are then split at
 * semicolons: a semicolon becomes \\; and a backslash \\\\. */
VQ_COMMON_API void vq_strbufAppendStringEscapeSemiColon(CStringBuffer* buf, const char* text);

/* Appends the contents of the file at utf8Path as they are (zero bytes
 * included, counted in the length). Null on success; otherwise the allocated
 * text "Can't open file due to error: <reason>" or "Problem while reading
 * from file" (what was read before a read error stays appended). */
VQ_COMMON_API char* vq_strbufAppendFile(CStringBuffer* buf, const char* utf8Path);

/* Cuts the text to newLength characters; nothing when it is not shorter.
 * Storage far larger than the rest is given back. */
VQ_COMMON_API void vq_strbufTruncate(CStringBuffer* buf, uint64_t newLength);
/* The terminated text; valid until the next change to the buffer. */
VQ_COMMON_API char* vq_strbufGetString(const CStringBuffer* buf);
/* The length of the text. */
VQ_COMMON_API uint64_t vq_strbufGetSize(const CStringBuffer* buf);

/* ---- ByteBuffer ---- */

/* Starts an empty buffer with size bytes of storage (20 when size is 0);
 * returns the storage. */
VQ_COMMON_API unsigned char* vq_bytebufInit(ByteBuffer* buf, uint64_t size);
/* As vq_strbufDestroy. */
VQ_COMMON_API void vq_bytebufDestroy(ByteBuffer* buf, bool freeBytes);
/* Appends the bytes of text without its terminator; null appends "null". */
VQ_COMMON_API void vq_bytebufAppendString(ByteBuffer* buf, const char* text);
VQ_COMMON_API void vq_bytebufAppendBytes(ByteBuffer* buf, const void* bytes, uint64_t n);
VQ_COMMON_API void vq_bytebufAppendByte(ByteBuffer* buf, unsigned char b);
/* Puts n bytes before the current contents. */
VQ_COMMON_API void vq_bytebufInsertBytesAtStart(ByteBuffer* buf, const void* bytes, uint64_t n);
/* Cuts the contents to newLength bytes; nothing when not shorter. Storage
 * far larger than the rest is given back. */
VQ_COMMON_API void vq_bytebufTruncate(ByteBuffer* buf, uint64_t newLength);
VQ_COMMON_API uint64_t vq_bytebufGetSize(const ByteBuffer* buf);
/* The bytes; valid until the next change to the buffer. */
VQ_COMMON_API unsigned char* vq_bytebufGetBytes(const ByteBuffer* buf);

/* ---- Text helpers ---- */

/* Allocated copy of text for XML: & < > " ' become &amp; &lt; &gt; &quot;
 * &apos;, control bytes 1-31 other than tab, newline and carriage return
 * become %xx (two lowercase hex digits); other bytes are copied. Null for a
 * null text. */
VQ_COMMON_API char* vq_xmlEscapeString(const char* text);
/* Removes trailing white space (isspace) in place; null is left alone. */
VQ_COMMON_API void vq_rtrim(char* text);
/* 1 when text is, ignoring ASCII case, "true", "t", "yes", "y" or "1";
 * otherwise 0 (also for null). */
VQ_COMMON_API int vq_parseToBool(const char* text);
/* True for null or "". */
VQ_COMMON_API bool vq_isEmptyString(const char* text);
/* ASCII case-insensitive comparison, as strcasecmp. */
VQ_COMMON_API int vq_strcasecmp(const char* a, const char* b);

/* Integer parsing with overflow detection. Leading blanks and tabs are
 * skipped. Decimal, or hexadecimal after "0x"/"0X" (the signed form returns
 * the 64 bits of a hexadecimal number as they are: "0xFFFFFFFFFFFFFFFF" is
 * -1). The signed form accepts a leading '-', the unsigned form a leading '+'
 * (also before "0x"). On success *end (when not null) points after the
 * number and *error (when not null) is 0. On failure the result is 0, *end is
 * unchanged and *error is EINVAL (22: no digits, a null text) or ERANGE
 * (34: out of range). */
VQ_COMMON_API int64_t vq_char8ToInt64(const char* text, const char** end, int* error);
VQ_COMMON_API uint64_t vq_char8ToUInt64(const char* text, const char** end, int* error);

/* Writes exactly 8 lowercase hex digits of value, most significant first,
 * and a terminator into buf (9 bytes); returns buf. */
VQ_COMMON_API char* vq_uint32ToFixedHexChar8(char* buf, unsigned value);

VQ_END_DECLS

#endif
