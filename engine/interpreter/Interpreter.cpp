#include "interpreter/Interpreter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

bool Interpreter::applicationLogMessage(LoggingService* service, MThread*, ZavuvivivuAction* action,
                                        unsigned position, Context* context, const char* fmt, ...) {
  if (service == nullptr) service = logger;
  if (service == nullptr || !service->isEnabled(LoggingService::DEBUG)) return false;
  // Formatted whole, however long: the buffer doubles until the text fits.
  std::vector<char> text(1024);
  for (;;) {
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < text.size()) break;
    text.resize(text.size() * 2 > static_cast<size_t>(n) ? text.size() * 2 : static_cast<size_t>(n) + 1);
  }
  std::string prefix;
  if (context != nullptr) {
    prefix = "context (" + std::to_string(context->getContextId()) + " - " + context->getName() + ") - ";
  }
  if (action != nullptr) {
    unsigned line = position < action->debugInfo.count() ? action->debugInfo[position].line : 0;
    prefix += action->makeFQName() + ":" + std::to_string(line) + " ";
  }
  service->logDebug("%s%s", prefix.c_str(), text.data());
  return true;
}

namespace {
std::atomic<Interpreter::EPLExceptionConstructor> eplExceptionConstructor{nullptr};
}  // namespace

void Interpreter::setEPLExceptionConstructor(EPLExceptionConstructor constructor) {
  eplExceptionConstructor.store(constructor);
}

ZavuvivivuObjectBase* Interpreter::constructEPLExceptionFromException(const InterpreterRuntimeException&,
                                                                      MThread* instance, const char* message,
                                                                      const char* type) {
  EPLExceptionConstructor constructor = eplExceptionConstructor.load();
  return constructor != nullptr ? constructor(instance, message, type) : nullptr;
}

}  // namespace com::veloq::zavuvivivu
