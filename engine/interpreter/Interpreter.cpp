#include "interpreter/Interpreter.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/DebugInterpreter.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/InterpreterUnwind.h"
#include "interpreter/ProfilingInterpreter.h"
#include "interpreter/StandardInterpreter.h"
#include "platform/SignalHandler.h"
#include "runtime/EngineLogger.h"
#include "runtime/EngineState.h"
#include "types/ZavuvivivuAction.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The state each thread interprets; set at every resumption, so read and
// written twice per action run: a plain initial-exec thread-local word, not
// a key nor a TLS call.
__attribute__((tls_model("initial-exec"))) thread_local InterpreterState* currentState = nullptr;

std::atomic<bool> registeredCrashHandler{false};

}  // namespace

bool Interpreter::stdoutIsConsole = vq_isConsole(1);

Interpreter::ModeReadHold::ModeReadHold() : held_(EngineState::nooptimize.load(std::memory_order_relaxed)) {
  if (held_) globalthreadsynch->modeLock.readLock(false, false);
}

Interpreter::ModeReadHold::~ModeReadHold() {
  if (held_) globalthreadsynch->modeLock.readUnlock();
}

bool Interpreter::resumeInterpretation(InterpreterState* state) {
  ModeReadHold mode;
  // Read first: the exchange writes the shared line on every run otherwise.
  bool expected = false;
  if (!registeredCrashHandler.load(std::memory_order_acquire) &&
      registeredCrashHandler.compare_exchange_strong(expected, true)) {
    com::veloq::registerCrashHandler(&dumpEplStackTrace);
  }
  // --- nesting of invocations (InterpreterUnwind) ---
  // A run inside an instruction of an outer run on this thread (engine code
  // that runs ROZ again) recurses on the native stack: refused beyond the
  // limit, the calling instruction failing with "Stack overflow".
  InterpreterUnwind::NestedInvocation nesting;
  // Named for the crash report only while it runs (a state may be deleted
  // once its run returns); a nested run names the outer one again as it
  // ends.
  struct Current {
    explicit Current(InterpreterState* state) : outer(currentState) { currentState = state; }
    ~Current() { currentState = outer; }
    InterpreterState* outer;
  } current(state);
  // The mode is chosen again at every resumption: the debugging interpreter
  // while the debugging bit is set, else the profiling one while the
  // profiling bit is, else the standard one.
  const uint32_t modeBits = globalthreadsynch->interpreterMode.load(std::memory_order_relaxed);
  const InterpreterResultState result = (modeBits & ZavuvivivuSynch::kDebugMode) != 0
                                            ? DebugInterpreter::resumeImpl(state)
                                        : (modeBits & ZavuvivivuSynch::kProfileMode) != 0
                                            ? ProfilingInterpreter::resumeImpl(state)
                                            : StandardInterpreter::resumeImpl(state);
  if (result == DIED) throw InterpreterKillThisThreadException();
  return result == FINISHED;
}

InterpreterState* Interpreter::getCurrentState() { return currentState; }

Continuation<ZavuvivivuValue, void>::Result Interpreter::runAction(MThread& instance, ZavuvivivuAction* action,
                                                                   ZavuvivivuValue* arguments, bool keepParameters) {
  std::unique_ptr<InterpreterState> state(new InterpreterState(&instance, action, arguments));
  if (keepParameters) state->keepParameters = arguments;
  Continuation<ZavuvivivuValue, void>::Result r = state->resume(instance.getContext());
  if (r.isDone()) return r;
  state.release();
  return r;
}

}  // namespace com::veloq::zavuvivivu
