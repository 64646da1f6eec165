// The engine client's text conversions: thin forwards to the code-page layer.
#include "engineclient/TextConversion.h"

#include <cstdlib>

#include "platform/CodePage.h"

namespace com::veloq {

char* convertToUTF8(const char* text) { return VQ_ConvertToUTF8(text); }

char* convertFromUTF8(const char* text) { return VQ_ConvertFromUTF8(text); }

void char8free(char* text) { free(text); }

}  // namespace com::veloq
