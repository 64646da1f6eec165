#include "http/DebuggerFacade.h"

#include <atomic>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "interpreter/ZavuvivivuSynch.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

bool DebuggerFacade::debuggerState() {
  return (globalthreadsynch->interpreterMode.load(std::memory_order_acquire) & ZavuvivivuSynch::kDebugMode) != 0;
}

bool DebuggerFacade::atBreakpoint() {
  return globalthreadsynch->stopped.load(std::memory_order_acquire) &&
         globalthreadsynch->stoppedInInterpreter.load(std::memory_order_acquire);
}

bool DebuggerFacade::toggleDebugger(bool enable) {
  if (enable && !ZavuvivivuImplementation::nooptimize.load(std::memory_order_acquire)) {
    // Interpreters hold the mode lock only in an engine started unoptimised:
    // elsewhere no stop could pause them.
    throw ZavuvivivuException(
        "Cannot start debugging: you must run the zavuvivivu with the -g argument to use the debugger",
        "IllegalStateException");
  }
  // Native code does not watch the interpreter mode: its contexts are
  // paused before the debugger comes on.
  Context::RetryLockingFunctor world("Switch interpreter", false);
  if (ZavuvivivuImplementation::llvmRuntimeEnabled.load(std::memory_order_relaxed) && !debuggerState()) world(100);
  globalthreadsynch->switchMode(ZavuvivivuSynch::kDebugMode, enable, 1000, 0);
  return enable;
}

void DebuggerFacade::frob_breakpoint(ZavuvivivuAction* action, unsigned long position, unsigned char marker,
                                     unsigned id) {
  if (position == kNoPosition) {
    __atomic_store_n(&action->entryOpcode, marker, __ATOMIC_RELEASE);
    return;
  }
  if (position >= action->code.count() || position >= action->debugInfo.count()) return;
  uint8_t& byte = action->code[position];
  DebugInfo& info = action->debugInfo[position];
  uint8_t written = marker;
  if (marker == ZavuvivivuAction::kNopOpcode) {
    written = info.savedOpcode;
  } else {
    const uint8_t current = __atomic_load_n(&byte, __ATOMIC_ACQUIRE);
    if (current != ZavuvivivuAction::kBreakOpcode && current != ZavuvivivuAction::kBreakOnceOpcode) {
      info.savedOpcode = current;
    }
  }
  __atomic_store_n(&byte, written, __ATOMIC_RELEASE);
  info.breakpointId = id;
}

}  // namespace com::veloq::zavuvivivu
