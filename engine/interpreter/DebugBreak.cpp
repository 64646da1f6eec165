#include "interpreter/DebugBreak.h"

#include <cstring>

#include "execution/BreakpointRegistry.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/DebuggerFacade.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "logging/MultiReaderSingleWriter.h"
#include "runtime/EngineLogger.h"
#include "threads/Thread.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// While a stop in another context is being stepped, a new stop looks again
// this often, with both locks given up.
constexpr unsigned long kHaltedContextPollMs = 100;

// The interpreter's registers at the stop, as doBreak stores them into the
// state for the debugger (and for the run that resumes the state).
struct Registers {
  InterpreterState* state;
  ZavuvivivuTypeDependent* owner;
  ZavuvivivuValue* stackTop;
  ZavuvivivuValue* locals;
  MThread* thread;
  ZavuvivivuAction* action;
  uint32_t& stepMode;
  uint64_t& stepLine;
  ZavuvivivuValue*& stepFrame;

  void store(uint8_t* pc) const {
    state->owner = owner;
    state->pc = pc;
    state->stackTop = stackTop;
    state->locals = locals;
    state->thread = thread;
    state->action = action;
    state->stepMode = stepMode;
    state->stepLine = stepLine;
    state->stepFrame = stepFrame;
    state->pendingContinuation = nullptr;
    state->methodMayBlock = 0;
  }
};

void releaseDataLock(com::veloq::AutoReaderWriter& dataLock) {
  if (dataLock.side() != com::veloq::AutoReaderWriter::kWrite) return;
  dataLock.lock().writeUnlock();
  dataLock.setSide(com::veloq::AutoReaderWriter::kNone);
}

// From publishing the stop to letting the engine go: the stopping thread
// holds restartLock and modeLock for writing. Leaving (also when the logger
// throws) ends the published stop, takes the thread's run locks back in
// their order (modeLock read, then the data lock) and lets the engine run.
class HeldStop {
 public:
  HeldStop(ZavuvivivuSynch& synch, com::veloq::AutoReaderWriter& dataLock, Context* context, const char* reason)
      : synch_(synch), dataLock_(dataLock) {
    synch_.commandLock.lock();
    synch_.enterStopLocked(true, context, reason);
  }
  ~HeldStop() {
    endCommandWait();
    synch_.modeLock.writeUnlock();
    synch_.modeLock.readLock(true, false);
    dataLock_.lock().writeLock(0);
    dataLock_.setSide(com::veloq::AutoReaderWriter::kWrite);
    synch_.signal_restart();
    synch_.restartLock.writeUnlock();
  }
  HeldStop(const HeldStop&) = delete;
  HeldStop& operator=(const HeldStop&) = delete;

  // Ends the published stop and unlocks commandLock (once).
  void endCommandWait() {
    if (!commandHeld_) return;
    commandHeld_ = false;
    synch_.leaveStopLocked();
    synch_.commandLock.unlock();
  }

 private:
  ZavuvivivuSynch& synch_;
  com::veloq::AutoReaderWriter& dataLock_;
  bool commandHeld_ = true;
};

// A stepping command: keeps a non-zero stepLine, else takes the stop's line.
void startStep(const Registers& regs, StepMode mode, uint32_t stopLine) {
  regs.stepMode = mode;
  if (regs.stepLine == 0) regs.stepLine = stopLine;
}

// Sets the stepping state for command; logs it at DEBUG.
void applyCommand(unsigned command, const Registers& regs, uint32_t stopLine) {
  const unsigned long id = static_cast<unsigned long>(regs.thread->getId());
  switch (command) {
    case ZavuvivivuSynch::DEBUG_STEP:
      startStep(regs, STEP_IN, stopLine);
      engineLog(LoggingService::DEBUG, "Stepping in from line %lu in mthread %lu",
                static_cast<unsigned long>(regs.stepLine), id);
      break;
    case ZavuvivivuSynch::DEBUG_RUN:
      regs.stepLine = 0;
      engineLog(LoggingService::DEBUG, "Resuming execution in mthread %lu", id);
      break;
    case ZavuvivivuSynch::DEBUG_END:
      // The stop holds modeLock for writing: the mode may change here, and
      // the run leaves the debugging interpreter at its next stop point.
      regs.stepLine = 0;
      globalthreadsynch->interpreterMode.fetch_and(~ZavuvivivuSynch::kDebugMode, std::memory_order_acq_rel);
      engineLog(LoggingService::DEBUG, "Debugging ended, resuming execution in mthread %lu", id);
      break;
    case ZavuvivivuSynch::DEBUG_STEPOUT:
      startStep(regs, STEP_OUT, stopLine);
      regs.stepFrame = regs.locals;
      engineLog(LoggingService::DEBUG, "Stepping out from line %lu in mthread %lu",
                static_cast<unsigned long>(regs.stepLine), id);
      break;
    case ZavuvivivuSynch::DEBUG_STEPOVER:
      startStep(regs, STEP_OVER, stopLine);
      engineLog(LoggingService::DEBUG, "Stepping over from line %lu in mthread %lu",
                static_cast<unsigned long>(regs.stepLine), id);
      break;
    default:
      // An unknown command resumes without stepping, stepLine kept.
      break;
  }
}

}  // namespace

bool doBreak(InterpreterState* state, const char* reason, bool retry, ZavuvivivuTypeDependent* owner, uint8_t*& pc,
             ZavuvivivuValue* stackTop, ZavuvivivuValue* locals, MThread* thread, ZavuvivivuAction* action,
             Context* context, uint32_t& stepMode, uint64_t& stepLine, ZavuvivivuValue*& stepFrame,
             com::veloq::AutoReaderWriter& dataLock) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  const Registers regs{state, owner, stackTop, locals, thread, action, stepMode, stepLine, stepFrame};
  // The stop's instruction: its opcode is the byte before pc (the calling
  // instruction for an end-of-action stop).
  const unsigned position = static_cast<unsigned>(pc - action->code.items()) - 1;

  releaseDataLock(dataLock);
  if (synch.restartLock.tryWrite()) {
    synch.modeLock.readUnlock();
  } else if (retry) {
    // Another thread is stopping: met again when the run is resumed.
    --pc;
    regs.store(pc);
    return false;
  } else {
    // Nobody may wait for restartLock while holding modeLock.
    synch.modeLock.readUnlock();
    synch.restartLock.writeLock(0);
  }

  if ((synch.interpreterMode.load(std::memory_order_relaxed) & ZavuvivivuSynch::kDebugMode) == 0) {
    // The debugger went off meanwhile: the run goes on, in the interpreter
    // the mode selects, with the instruction that was about to run (after
    // the call for an end-of-action stop, whose pc is already past it).
    synch.modeLock.readLock(true, false);
    synch.restartLock.writeUnlock();
    const bool endOfAction = !retry && std::strcmp(reason, "breakpoint") == 0;
    if (!endOfAction) --pc;
    regs.store(pc);
    return false;
  }

  stepMode = STEP_NONE;
  if (retry && action->code[position] == ZavuvivivuAction::kBreakOnceOpcode) {
    // Gone from the code and the debugger's list before anyone sees the stop.
    const uint32_t id = action->debugInfo[position].breakpointId;
    DebuggerFacade::frob_breakpoint(action, position, ZavuvivivuAction::kNopOpcode, 0);
    synch.breakpoints->removeBreak(id);
  }

  synch.modeSwitchPending.store(true, std::memory_order_release);
  regs.store(pc);
  synch.modeLock.writeLock(0);
  for (;;) {
    Context* const halted = synch.stoppedContext.load(std::memory_order_acquire);
    if (halted == nullptr || halted == context) break;
    // Another context is being stepped: wait until the debugger runs it or
    // its call finishes, letting it (and everyone else) run meanwhile.
    synch.modeLock.writeUnlock();
    synch.restartLock.writeUnlock();
    com::veloq::Thread::sleep(kHaltedContextPollMs);
    synch.restartLock.writeLock(0);
    synch.modeSwitchPending.store(true, std::memory_order_release);
    synch.modeLock.writeLock(0);
  }
  synch.modeLock.writeUnlock();
  synch.modeLock.writeLock(0);
  synch.modeSwitchPending.store(false, std::memory_order_release);

  HeldStop stop(synch, dataLock, context, reason);
  const uint32_t line = Interpreter::getLineNum(action, position);
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "Hit breakpoint in mthread %lu (%s.%s) at line %u in file %s because of a %s",
              static_cast<unsigned long>(thread->getId()), action->getOwner()->getFullName().c_str(),
              action->getName().c_str(), line, action->getOwner()->getFilename().c_str(), reason);
  }
  applyCommand(synch.get_request_locked(), regs, line);
  stop.endCommandWait();
  return true;
}

}  // namespace com::veloq::zavuvivivu
