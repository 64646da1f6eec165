#include "interpreter/Interpreter.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

void Interpreter::applicationLogMessage(LoggingService* service, MThread*, ZavuvivivuAction* action,
                                        unsigned position, Context*, const char* fmt, ...) {
  if (service == nullptr) service = logger;
  if (service == nullptr || !service->isEnabled(LoggingService::DEBUG)) return;
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  if (action == nullptr) {
    service->logDebug("%s", text);
  } else {
    unsigned line = position < action->debugInfo.count() ? action->debugInfo[position].line : 0;
    service->logDebug("%s() line %u: %s", action->makeFQName().c_str(), line, text);
  }
}

}  // namespace com::veloq::zavuvivivu
