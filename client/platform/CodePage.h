// Whole-string conversion between the native code page and UTF-8.
//
// Plain C-callable functions exported by libvqclient (the header compiles as
// C too) for code that holds native text (the environment, file names,
// console input) and needs UTF-8, or the other way round. The native code
// page is vq_getCodepage().
//
// Neither conversion fails: when the text cannot be converted, the result is
// an unchanged copy of it. Results are new malloc blocks that the caller
// frees; the argument must not be null.
//
// Thread safety: both functions may be called from any thread at once.
#ifndef VQCLIENT_PLATFORM_CODEPAGE_H
#define VQCLIENT_PLATFORM_CODEPAGE_H

#ifdef __cplusplus
extern "C" {
#endif

// Native text to UTF-8.
char* VQ_ConvertToUTF8(const char* text);
// UTF-8 text to the native code page. Text the code page cannot represent,
// or whose converted form is longer than strlen(text) + 1 bytes, comes back
// unchanged.
char* VQ_ConvertFromUTF8(const char* text);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
