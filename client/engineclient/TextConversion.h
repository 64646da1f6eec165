// Text conversion between the process's native code page and UTF-8, as the
// engine client offers it to programs.
//
// Both conversions never fail: text that cannot be converted comes back as a
// copy. Results are new blocks that the caller frees with char8free.
//
// Thread safety: every function may be called from any thread at once.
#ifndef VQCLIENT_ENGINECLIENT_TEXTCONVERSION_H
#define VQCLIENT_ENGINECLIENT_TEXTCONVERSION_H

namespace com::veloq {

// Native text to UTF-8. text must not be null.
char* convertToUTF8(const char* text);
// UTF-8 text to the native code page. text must not be null.
char* convertFromUTF8(const char* text);
// Frees a result of either conversion; null is ignored.
void char8free(char* text);

}  // namespace com::veloq

#endif
