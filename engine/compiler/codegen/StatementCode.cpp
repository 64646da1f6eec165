#include "compiler/codegen/StatementCode.h"

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu::codegen {

int logLevel(Node levelName) {
  if (levelName == nullptr) return com::veloq::logging::LoggingService::INFO;
  return com::veloq::logging::LoggingService::stringToLogLevel(textOf(levelName).c_str());
}

}  // namespace com::veloq::zavuvivivu::codegen
