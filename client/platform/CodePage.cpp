// Code-page conversion for callers outside libvqcommon: the conversions
// themselves are libvqcommon's.
#include "platform/CodePage.h"

#include <cstring>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

extern "C" {

char* VQ_ConvertToUTF8(const char* text) { return vq_CstrToUTF8(text); }

char* VQ_ConvertFromUTF8(const char* text) {
  char* native = vq_UTF8ToCstr(text);
  // The converter puts a substitute in place of a character the code page
  // lacks; only a result that converts back to the input is a conversion.
  char* back = vq_CstrToUTF8(native);
  bool exact = strcmp(back, text) == 0;
  vq_free(back);
  if (exact) return native;
  vq_free(native);
  return vq_strdup(text);
}

}  // extern "C"
