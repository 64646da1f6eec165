#include "common/SystemReason.h"

#include <string.h>

namespace com::veloq::tools {

std::string withSystemReason(const std::string& text, int error) {
  if (error == 0) return text;
  char buffer[256];
  // The GNU form: the text may be a static one rather than the buffer.
  const char* reason = strerror_r(error, buffer, sizeof buffer);
  return text + ": " + reason;
}

}  // namespace com::veloq::tools
