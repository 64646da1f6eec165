#include "interpreter/Interpreter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "interpreter/InterpreterRuntimeException.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/StandardInterpreter.h"
#include "interpreter/ZavuvivivuSynch.h"
#include "platform/SignalHandler.h"
#include "runtime/EngineLogger.h"
#include "threads/ThreadLocal.h"
#include "types/ZavuvivivuAction.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The state each thread interprets; set at every resumption.
com::veloq::ThreadLocal<InterpreterState>& currentState() {
  static auto* slot = new com::veloq::ThreadLocal<InterpreterState>();
  return *slot;
}

std::atomic<bool> registeredCrashHandler{false};

// The crash report's ROZ part: where the crashing thread's action was.
void dumpEplStackTrace(int) {
  InterpreterState* state = currentState().get();
  if (state == nullptr || logger == nullptr) return;
  StringBuffer text;
  state->toString(text);
  text.terminate();
  logger->logError("ROZ stack of the crashed thread: %s", text.data);
}

}  // namespace

bool Interpreter::stdoutIsConsole = vq_isConsole(1);

Interpreter::ModeReadHold::ModeReadHold() : held_(ZavuvivivuImplementation::nooptimize.load(std::memory_order_relaxed)) {
  if (held_) globalthreadsynch->modeLock.readLock(false, false);
}

Interpreter::ModeReadHold::~ModeReadHold() {
  if (held_) globalthreadsynch->modeLock.readUnlock();
}

bool Interpreter::resumeInterpretation(InterpreterState* state) {
  ModeReadHold mode;
  bool expected = false;
  if (registeredCrashHandler.compare_exchange_strong(expected, true)) {
    com::veloq::registerCrashHandler(&dumpEplStackTrace);
  }
  // Named for the crash report only while it runs: a state may be deleted
  // once its run returns.
  struct Current {
    explicit Current(InterpreterState* state) { currentState().set(state); }
    ~Current() { currentState().set(nullptr); }
  } current(state);
  // The debugging and profiling interpreters run through the standard one
  // until they exist; it leaves at each stop point while a mode bit is set.
  const InterpreterResultState result = StandardInterpreter::resumeImpl(state);
  if (result == DIED) throw InterpreterKillThisThreadException();
  return result == FINISHED;
}

InterpreterState* Interpreter::getCurrentState() { return currentState().get(); }

Continuation<ZavuvivivuValue, void>::Result Interpreter::runAction(MThread& instance, ZavuvivivuAction* action,
                                                                   ZavuvivivuValue* arguments, bool) {
  std::unique_ptr<InterpreterState> state(new InterpreterState(&instance, action, arguments));
  Continuation<ZavuvivivuValue, void>::Result r = state->resume(instance.getContext());
  if (r.isDone()) return r;
  state.release();
  return r;
}

unsigned Interpreter::getLineNum(const ZavuvivivuAction* action, unsigned position) {
  return position < action->debugInfo.count() ? action->debugInfo[position].line : 0;
}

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
    prefix += action->makeFQName() + ":" + std::to_string(getLineNum(action, position)) + " ";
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
