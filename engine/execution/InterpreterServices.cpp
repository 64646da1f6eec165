// The line numbers of code positions, what error texts and stack frames name
// of an action, and the application-events log: the lines in which the
// interpreters, the scheduler and the instances record what ROZ code does,
// each led by the context, the instance and the source position it concerns.
#include "execution/InterpreterServices.h"

#include <cstdio>
#include <cstring>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Monitor.h"
#include "execution/SchedulableQueue.h"
#include "logging/CustomLogger.h"
#include "runtime/CategoryLogger.h"
#include "runtime/FileBaseName.h"
#include "runtime/PooledText.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

unsigned InterpreterServices::getLineNum(const ZavuvivivuAction* action, unsigned position) {
  return position < action->debugInfo.count() ? action->debugInfo[position].line : 0;
}

unsigned InterpreterServices::getLineNum(const ZavuvivivuAction* action, const unsigned char* pc) {
  if (pc == nullptr || action->debugInfo.count() == 0) return 0xFFFFFFFFu;
  return getLineNum(action, static_cast<unsigned>(pc - action->code.items()));
}

unsigned InterpreterServices::lineOfPosition(const ZavuvivivuAction* action, const unsigned char* position) {
  if (action == nullptr || position == nullptr) return 0;
  const unsigned char* start = action->code.items();
  if (position < start) return 0;
  return getLineNum(action, static_cast<unsigned>(position - start));
}

InterpreterServices::ActionPlace InterpreterServices::actionPlace(const ZavuvivivuAction* action) {
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  return ActionPlace{owner, owner == nullptr || dynamic_cast<const Monitor*>(owner) != nullptr, action->getName(),
                     owner != nullptr ? owner->getFullName() : std::string(),
                     owner != nullptr ? owner->getFilename() : std::string()};
}

std::string InterpreterServices::stackFrameText(const ZavuvivivuAction* action, int line) {
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  std::string text = owner != nullptr ? owner->getFullName() : std::string();
  text.append(".").append(action->getName()).append("() ");
  return text.append(owner != nullptr ? owner->getFilename() : std::string()).append(":").append(std::to_string(line));
}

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

unsigned InterpreterServices::applicationLogLine(MThread* thread, const ZavuvivivuAction* action, const unsigned char* pc) {
  if (thread == nullptr || action == nullptr || pc == nullptr) return 0;
  if (action->debugInfo.count() == 0) return kUnknownLine;
  const std::ptrdiff_t after = pc - action->code.items();
  return getLineNum(action, after > 0 ? static_cast<unsigned>(after - 1) : 0);
}

unsigned InterpreterServices::applicationLogLineAt(MThread* thread, const ZavuvivivuAction* action, unsigned position) {
  return applicationLogLine(thread, action, action != nullptr ? action->code.items() + position : nullptr);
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
    Monitor* monitor = thread->getMonitor();
    if (monitor != nullptr) prefix += monitor->getFullName();
    prefix += " [" + std::to_string(thread->getId()) + "] ";
    if (action != nullptr) {
      ZavuvivivuTypeDependent* owner = action->getOwner();
      prefix += owner != nullptr ? fileBaseName(owner->getFilenameOrName()) : action->getName().c_str();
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
