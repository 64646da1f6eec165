// The ROZ stack dumps: of an exception that no ROZ catch handled, of a live
// interpreter state, and the crash handler's dump of the crashing thread's
// state, which must work while the heap or the logging lock is broken.
#include <atomic>
#include <memory>
#include <string>

#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/StackWalker.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The lead of every dump's first line: "<monitor> [<instance id>]".
const char* monitorNameOf(const MThread* thread) {
  return thread != nullptr && thread->getMonitor() != nullptr ? thread->getMonitor()->getFullName().c_str()
                                                              : "(unknown)";
}

unsigned long instanceIdOf(const MThread* thread) {
  return thread != nullptr ? static_cast<unsigned long>(thread->getId()) : 0;
}

const char* fileOf(const StackWalker& frame) {
  const IntrusivePtr<CodeSource> source = frame.source();
  return source.get() != nullptr ? source->getFilename() : "";
}

// Appends "\n\t\t<type> <name> = <value>" per variable and frees the list.
void appendVariables(std::string& out, StackVariable* list) {
  const std::unique_ptr<StackVariable, void (*)(StackVariable*)> owned(list, &StackWalker::freeVariables);
  for (const StackVariable* v = list; v->name != nullptr; ++v) {
    out.append("\n\t\t").append(v->typeName).append(" ").append(v->name).append(" = ");
    out.append(v->hasValue ? v->valueText : "<uninitialized>");
  }
}

// --- the crash-time dump ---

// Set while a crash dump runs: a fault inside it must not start it again.
std::atomic<bool> crashDumpRunning{false};

// The largest value text the crash dump renders: a float's.
constexpr size_t kCrashValueSize = 32;

// The text of a variable of type holding value, written into buffer when it
// needs writing; only values that need no allocation are shown.
const char* crashValueText(const ZavuvivivuType* type, ZavuvivivuValue value, char (&buffer)[kCrashValueSize]) {
  if (type == nullptr || type == ZavuvivivuType::dummyType) return "<uninitialized>";
  if (type == ZavuvivivuType::integerType) return Platform::int64ToChar8(buffer, value.i);
  if (type == ZavuvivivuType::floatType) return Platform::float64ToChar8(buffer, value.f);
  if (type == ZavuvivivuType::boolType) return value.asBool() ? "true" : "false";
  if (type->isPrimitive || type == ZavuvivivuType::anyType) return "<not shown>";
  return value.o == nullptr ? "<uninitialized>" : "<not shown>";
}

// The line a frame stands at, as StackWalker::line() gives it but without
// its DEBUG line, which would take the logging lock.
unsigned crashLine(const StackWalker& frame) {
  const ZavuvivivuAction* action = frame.action();
  const uint8_t* start = action->code.items();
  const uint8_t* pc = frame.pc();
  return Interpreter::getLineNum(action, static_cast<unsigned>(pc > start ? pc - 1 - start : 0));
}

void crashVariables(LoggingService* log, const StackWalker& frame, unsigned first, unsigned end) {
  const ZavuvivivuAction* action = frame.action();
  for (unsigned i = first; i < end && i < action->members.count(); ++i) {
    const ZavuvivivuMember* member = action->members[i];
    char buffer[kCrashValueSize];
    log->logFatalNoLocking("\t\t%s %s = %s", member->type != nullptr ? member->type->getFullName().c_str() : "",
                           member->name != nullptr ? member->name : "",
                           crashValueText(member->type, frame.frame()[i], buffer));
  }
}

}  // namespace

void Interpreter::dumpStack(MThread* thread, ZavuvivivuEPLException* exception) {
  if (!engineLogEnabled(LoggingService::ERROR)) return;
  logger->logMultilineItem(LoggingService::ERROR, "%s [%lu] %s", monitorNameOf(thread), instanceIdOf(thread),
                           exception->toStringOnlyStackTrace().c_str());
}

void Interpreter::dumpStack(MThread* thread, InterpreterState* state, bool withVariables) {
  if (!engineLogEnabled(LoggingService::ERROR)) return;
  std::string text = "Stack dump:";
  for (StackWalker frame(state); !frame.end(); frame.next()) {
    text.append("\n\t").append(frame.owner()).append(".").append(frame.name()).append("() ");
    text.append(fileOf(frame)).append(":").append(std::to_string(frame.line()));
    if (!withVariables) continue;
    appendVariables(text, frame.params());
    text.append("\n\tLocals:");
    appendVariables(text, frame.locals());
  }
  logger->logMultilineItem(LoggingService::ERROR, "%s [%lu] %s", monitorNameOf(thread), instanceIdOf(thread),
                           text.c_str());
}

void dumpEplStackTrace(int) {
  InterpreterState* state = Interpreter::getCurrentState();
  LoggingService* log = installedLogger();
  if (state == nullptr || log == nullptr || !log->isEnabled(LoggingService::FATAL)) return;
  if (crashDumpRunning.exchange(true)) return;
  log->logFatalNoLocking("%s [%lu] Stack dump:", monitorNameOf(state->thread), instanceIdOf(state->thread));
  for (StackWalker frame(state); !frame.end(); frame.next()) {
    log->logFatalNoLocking("\t%s.%s() %s:%u", frame.owner(), frame.name(), fileOf(frame), crashLine(frame));
    crashVariables(log, frame, 0, frame.paramCount());
    log->logFatalNoLocking("\tLocals:");
    crashVariables(log, frame, frame.paramCount(), frame.slotCount());
  }
  crashDumpRunning.store(false);
}

}  // namespace com::veloq::zavuvivivu
