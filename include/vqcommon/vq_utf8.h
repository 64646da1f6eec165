/* UTF-8 text inside, the native code page at the edges.
 *
 * The system keeps every text as UTF-8 and meets the operating system in its
 * native code page (taken from LC_ALL, LC_CTYPE or LANG): file names, the
 * environment, the console and the command line. This header converts between
 * the two (and between UTF-8 and UTF-16), opens files by UTF-8 names, and
 * offers the byte-level UTF-8 helpers that parsers use: validation, character
 * lengths and counts, Unicode white-space skipping and trimming, and
 * case-insensitive comparison.
 *
 * Every text documented as "allocated" is released with vq_free.
 *
 * Thread safety: every function may be called from any thread. The native
 * code page is decided once, on first use; later changes to the locale
 * variables are not seen. */
#ifndef VQCOMMON_VQ_UTF8_H
#define VQCOMMON_VQ_UTF8_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "vq_export.h"

VQ_BEGIN_DECLS

/* ---- Native code page and conversions ---- */

/* The native code page: the text after the first '.' of the first of LC_ALL,
 * LC_CTYPE and LANG that is set (even when empty), without a trailing
 * "@modifier". Null when that variable has no '.' or none is set; the
 * conversions then use ICU's default converter. Decided on the first call. */
VQ_COMMON_API const char* vq_getCodepage(void);

/* Native text to UTF-8 (allocated). Never fails: when the conversion does,
 * an unchanged copy of the input comes back. Null input gives null. */
VQ_COMMON_API char* vq_CstrToUTF8(const char* text);
/* The same for a command-line argument. */
VQ_COMMON_API char* vq_cmdlineToUTF8(const char* text);
/* UTF-8 text to the native code page (allocated). The result must fit in
 * strlen(text) + 2 bytes; otherwise, or when the conversion fails, an
 * unchanged copy of the input comes back. Null input gives null. */
VQ_COMMON_API char* vq_UTF8ToCstr(const char* text);

/* Terminated UTF-16 to UTF-8 (allocated); null when the text cannot be
 * converted (a lone surrogate, a null input). "" for an empty input. */
VQ_COMMON_API char* vq_getUTF8(const uint16_t* utf16);
/* UTF-8 to terminated UTF-16 (allocated); null when the text is not valid
 * UTF-8 or null. An empty input gives the empty UTF-16 text. */
VQ_COMMON_API uint16_t* vq_getUTF16(const char* utf8);
/* Number of 16-bit units before the terminating 0. */
VQ_COMMON_API size_t vq_codeUnitsUTF16(const uint16_t* text);

/* ---- Byte-level UTF-8 helpers (no allocation) ----
 * All take terminated texts and never read past the terminator, whatever
 * bytes the text holds. */

/* True when no byte is 0x80 or above. */
VQ_COMMON_API bool vq_isAscii(const char* text);

/* The byte-order mark 0xEF 0xBB 0xBF: whether text starts with it, text past
 * a leading mark (text itself when there is none), and a static copy. */
VQ_COMMON_API bool vq_hasUTF8BOM(const char* text);
VQ_COMMON_API const char* vq_skipUTF8BOM(const char* text);
VQ_COMMON_API const char* vq_getUTF8BOM(void);

/* True when the whole text is well-formed UTF-8: no overlong forms, nothing
 * beyond U+10FFFF, no character cut short by the terminator. Encoded
 * surrogates (0xED 0xA0..0xBF ..) are accepted. */
VQ_COMMON_API bool vq_isUTF8(const char* text);

/* Length in bytes of the character whose lead byte is at p, by lead byte
 * alone: 1 for 0x01-0x7F, 2 for 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for
 * 0xF0-0xF4; 0 for the terminator and for bytes that cannot lead. */
VQ_COMMON_API int vq_UTF8CharLength(const char* p);

/* Number of characters in text; 0 as soon as a byte that cannot lead a
 * character, or a character cut short, is met. */
VQ_COMMON_API uint32_t vq_UTF8Length(const char* text);
/* Number of characters that start in [begin, end); counting stops at a byte
 * that cannot lead a character. Reads no byte at or after end. */
VQ_COMMON_API uint32_t vq_UTF8CountChars(const char* begin, const char* end);
/* Pointer after n characters of text. Stops early, on the offending byte, at
 * the terminator, at a byte that cannot lead a character or at a character
 * cut short. A negative n runs to the end of the text. */
VQ_COMMON_API const char* vq_UTF8SkipChars(const char* text, int32_t n);
/* p moved back over continuation bytes (0x80-0xBF) to the start of its
 * character, never before begin (the start of the text p points into). */
VQ_COMMON_API const char* vq_findUTF8Start(const char* begin, const char* p);
/* Copies the character at in, and a terminator, to out (at least 5 bytes).
 * A byte that cannot lead a character, or a character cut short, gives "". */
VQ_COMMON_API void vq_copyUTF8Char(char* out, const char* in);
/* True for A-Z and a-z. */
VQ_COMMON_API bool vq_UTF8isAsciiLetter(char c);

/* White space here is U+0009-U+000D, U+001C-U+001F, U+0020, U+00A0, U+1680,
 * U+180E, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. */
/* Pointer to the first character of text that is not white space (the
 * terminator at the latest). */
VQ_COMMON_API const char* vq_skipSpacesUTF8(const char* text);
/* Pointer to where the trailing white space of text begins: the terminator
 * when there is none, text itself when text is empty or all white space.
 * The text is not changed; the caller cuts it there. */
VQ_COMMON_API const char* vq_rTrimUTF8(const char* text);

/* Case-insensitive comparison: negative, 0 or positive. Pure ASCII texts
 * compare as strcasecmp; others by Unicode case folding, canonically
 * equivalent texts being equal ("Émile" precomposed or not equals "émile").
 * Texts that are not valid UTF-8 compare byte by byte, as strcmp. */
VQ_COMMON_API int vq_UTF8CaseCmp(const char* a, const char* b);

/* ---- Files, console and environment under UTF-8 names ---- */

/* open(2) of a UTF-8 path. Null on success with *fd set; otherwise *fd is -1
 * and the result is the allocated system error text ("No such file or
 * directory"). The optional mode argument is read, as open(2) reads it, only
 * when flags hold O_CREAT or O_TMPFILE. */
VQ_COMMON_API char* vq_openFileUTF8(int* fd, const char* path, int flags, ...);
/* fopen(3) of a UTF-8 path: the stream, or null with errno set. */
VQ_COMMON_API FILE* vq_openStreamUTF8(const char* path, const char* mode);
/* stat(2) of a UTF-8 path: 0, or -1 with errno set. */
VQ_COMMON_API int vq_statUTF8(const char* path, struct stat* info);

/* Writes text converted to the native code page with one write(2) call;
 * returns what write returned. */
VQ_COMMON_API ssize_t vq_writeToConsoleUTF8(int fd, const char* text);
/* Whether the descriptor, or the stream's descriptor, is a terminal. */
VQ_COMMON_API bool vq_isConsole(int fd);
VQ_COMMON_API bool vq_isConsoleFile(FILE* stream);

/* The environment in UTF-8: an allocated null-terminated array holding an
 * allocated copy of every "name=value" entry, in the environment's order.
 * Release it with vq_freeEnvironUTF8, which frees the entries and the array.
 * Not safe against a concurrent setenv/putenv. */
VQ_COMMON_API char** vq_getEnvironUTF8(void);
VQ_COMMON_API void vq_freeEnvironUTF8(char** entries);

VQ_END_DECLS

#endif
