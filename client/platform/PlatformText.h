// Small text helpers beside the Platform number text: escape decoding for
// string literals, host:port splitting, and thousands grouping for reports.
//
// escapedToRawString, getHostNameFromURL and getPortFromURL are plain
// C-callable functions exported by libvqclient (C code may include this
// header too); their results are malloc blocks that the caller frees.
// Exhausted memory ends the process through vq_outOfMemory.
//
// Thread safety: every function may be called from any thread at once.
#ifndef VQCLIENT_PLATFORM_PLATFORMTEXT_H
#define VQCLIENT_PLATFORM_PLATFORMTEXT_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

// A copy of text with escapes decoded: backslash-t, -r and -n become tab,
// carriage return and line feed; a backslash before any other character
// gives that character ("\\\\" gives one backslash). A lone backslash at the
// very end is kept as it is. Null for null.
char* escapedToRawString(const char* text);
// The characters of text before its first ':'; null when it has none.
char* getHostNameFromURL(const char* text);
// The number after the first ':' (Platform::char8ToInt64 with trailing text
// allowed); 0 when text has no ':'.
int64_t getPortFromURL(const char* text);

#ifdef __cplusplus
}  // extern "C"

// value with its digits in groups of three separated by ',' ("-1,234,567"),
// as the "en-US" locale writes it. Provided for long.
template <typename T>
std::string numToCommaSeparated(T value);
template <>
std::string numToCommaSeparated<long>(long value);
#endif

#endif
