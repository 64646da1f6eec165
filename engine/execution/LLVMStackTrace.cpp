/*
 * Records call sites of native code and logs them when a run fails. dumpStack takes its error line
 * from the first entry and its frames from stackDumpText, so the order of appending is the order
 * in the log.
 */
#include "execution/LLVMStackTrace.h"

#include "execution/InterpreterRuntimeException.h"
#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "runtime/EngineLogger.h"

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::engineLogEnabled;
using zavuvivivu::logger;

namespace {

const char* monitorNameOf(const zavuvivivu::MThread* instance) {
  return instance != nullptr && instance->getMonitorRecord() != nullptr ? instance->getMonitorRecord()->getFullName().c_str()
                                                                  : "(unknown)";
}

unsigned long instanceIdOf(const zavuvivivu::MThread* instance) {
  return instance != nullptr ? static_cast<unsigned long>(instance->getId()) : 0;
}

}  // namespace

void LLVMStackTrace::appendEntry(zavuvivivu::ZavuvivivuAction* action, int line) {
  entries_.push_back(Entry{action, line});
}

// Each frame brings its own leading newline and tab: two entries give three lines with no trailing
// newline.
std::string LLVMStackTrace::stackDumpText() const {
  std::string text = "Stack dump:";
  for (const Entry& e : entries_) {
    text.append("\n\t").append(zavuvivivu::InterpreterServices::stackFrameText(e.action, e.line));
  }
  return text;
}

void LLVMStackTrace::dumpStack(zavuvivivu::MThread* instance, const char* message, const char* type) const {
  // Tested first so that no text is built while ERROR is off.
  if (!engineLogEnabled(LoggingService::ERROR)) return;
  if (entries_.empty()) {
    const std::string text =
        std::string("Error - LLVM runtime terminated unexpectedly: ") + type + " - " + message;
    logger->logMultilineItem(LoggingService::ERROR, "%s [%lu] %s", monitorNameOf(instance), instanceIdOf(instance),
                             text.c_str());
    return;
  }
  // The runtime error's own text gives the error line: the line, the
  // monitor or the action with its event or aggregate, the owner's file.
  const Entry& innermost = entries_.front();
  const zavuvivivu::InterpreterRuntimeException error(message, type, instance, innermost.action,
                                                      static_cast<unsigned>(innermost.line));
  // Passed as an argument, so a percent sign in the message is not read as a conversion.
  logger->logError("%s", error.getFullText().c_str());
  logger->logMultilineItem(LoggingService::ERROR, "%s [%lu] %s", monitorNameOf(instance), instanceIdOf(instance),
                           stackDumpText().c_str());
}

}  // namespace com::veloq
