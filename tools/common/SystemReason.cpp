#include "common/SystemReason.h"

#include "vqcommon/vq_memory.h"

namespace com::veloq::tools {

std::string withSystemReason(const std::string& text, int error) {
  if (error == 0) return text;
  char reason[256];
  vq_strerror(reason, sizeof reason, error);
  return text + ": " + reason;
}

}  // namespace com::veloq::tools
