// The application-events log: the lines in which the interpreters, the
// scheduler and the instances record what ROZ code does, each led by the
// context, the instance and the source position it concerns. What is read of
// an action's code and owner is types/ActionPositions.cpp.
#include "execution/InterpreterServices.h"

#include <cstdio>
#include <cstring>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "execution/SchedulableQueue.h"
#include "logging/CustomLogger.h"
#include "runtime/CategoryLogger.h"
#include "runtime/PooledText.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

// Asked on every event and send: the category's logger is reached directly,
// not through the engine core's accessor (which returns the same logger).
bool InterpreterServices::applicationLogEnabled() {
  logging::CustomLogger* log = applicationEventsLogger();
  return log != nullptr && log->isEnabled(LoggingService::DEBUG);
}

bool InterpreterServices::applicationLogMessage(logging::CustomLogger* service, MThread* thread, ZavuvivivuAction* action,
                                        const unsigned char* pc, SchedulableQueue* queue, const char* format, ...) {
  if (!applicationLogEnabled()) return false;
  va_list args;
  va_start(args, format);
  const bool written = doApplicationLog(service, thread, action, pc, queue, format, args);
  va_end(args);
  return written;
}

bool InterpreterServices::applicationLogMessageAtLine(MThread* thread, ZavuvivivuAction* action, unsigned line,
                                              SchedulableQueue* queue, const char* format, ...) {
  if (!applicationLogEnabled()) return false;
  va_list args;
  va_start(args, format);
  const bool written = doApplicationLogAtLine(thread, action, line, queue, format, args);
  va_end(args);
  return written;
}

bool InterpreterServices::doApplicationLog(logging::CustomLogger*, MThread* thread, ZavuvivivuAction* action, const unsigned char* pc,
                                   SchedulableQueue* queue, const char* format, va_list args) {
  return doApplicationLogAtLine(thread, action, applicationLogLine(thread, action, pc), queue, format, args);
}

bool InterpreterServices::doApplicationLogAtLine(MThread* thread, ZavuvivivuAction* action, unsigned line,
                                         SchedulableQueue* queue, const char* format, va_list args) {
  logging::CustomLogger* log = applicationEventsLogger();
  if (log == nullptr) return false;
  PooledText text(PooledText::kLineSize);
  const char* message = text.vformat(format, args);
  const std::string prefix = getApplicationLogPrefix(queue, thread, action, line);
  // The logger leads the line with its category.
  log->callLoggerV(LoggingService::DEBUG, "<%s> %s%s", log->prefix().c_str(), prefix.c_str(), message);
  return true;
}

std::string InterpreterServices::getApplicationLogPrefix(SchedulableQueue* queue, MThread* thread, ZavuvivivuAction* action,
                                                 unsigned line) {
  std::string prefix;
  if (queue != nullptr) {
    Context* context = queue->getContext();
    prefix = context != nullptr ? "context (" + std::to_string(context->getContextId()) + " - " : "queue (";
    prefix += queue->getName();
    prefix += ") - ";
  }
  if (thread != nullptr) {
    MonitorRecord* monitor = thread->getMonitorRecord();
    if (monitor != nullptr) prefix += monitor->getFullName();
    prefix += " [" + std::to_string(thread->getId()) + "] ";
    if (action != nullptr) {
      prefix += applicationLogFile(action);
      prefix += ":" + std::to_string(line) + " ";
    }
  }
  return prefix;
}

std::optional<std::string> InterpreterServices::getApplicationLogPrefixIfEnabled(SchedulableQueue* queue, MThread* thread,
                                                                         ZavuvivivuAction* action, unsigned line,
                                                                         const char* suffix) {
  if (!applicationLogEnabled()) return std::nullopt;
  return getApplicationLogPrefix(queue, thread, action, line) + suffix;
}

}  // namespace com::veloq::zavuvivivu
