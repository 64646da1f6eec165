#include "interpreter/DebugInterpreter.h"

#include "interpreter/StandardInterpreterLoop.inc"

namespace com::veloq::zavuvivivu {

Interpreter::InterpreterResultState DebugInterpreter::resumeImpl(InterpreterState* state) {
  return state->thread->isPersistent() ? resumeImpl_t<true>(state) : resumeImpl_t<false>(state);
}

template <bool Persistent>
Interpreter::InterpreterResultState DebugInterpreter::resumeImpl_t(InterpreterState* state) {
  return StandardInterpreter::dispatch<Persistent, true, true>(state);
}

template Interpreter::InterpreterResultState DebugInterpreter::resumeImpl_t<true>(InterpreterState*);
template Interpreter::InterpreterResultState DebugInterpreter::resumeImpl_t<false>(InterpreterState*);

namespace {

// Builds both debugging forms' dispatch tables before any state runs.
[[maybe_unused]] const bool debugDispatchTablesBuilt =
    (StandardInterpreter::dispatch<true, true, true>(nullptr), StandardInterpreter::dispatch<false, true, true>(nullptr),
     true);

bool isBreakpointOpcode(uint8_t opcode) {
  return opcode == ZavuvivivuAction::kBreakOpcode || opcode == ZavuvivivuAction::kBreakOnceOpcode;
}

}  // namespace

void DebugInterpreter::Run::begin(InterpreterState* state) {
  com::veloq::MultiReaderSingleWriter& lock = *state->dataLock();
  lock.writeLock(0);
  dataLock_.emplace(lock, com::veloq::AutoReaderWriter::kWrite);
  state_ = state;
}

bool DebugInterpreter::Run::stop(const Registers& r, const char* reason, bool retry) {
  // Only a run that holds the mode lock's read side (an engine started
  // unoptimised, Interpreter::ModeReadHold) can stop the engine; elsewhere
  // the stop is passed over rather than unbalancing the lock.
  if (!EngineState::nooptimize.load(std::memory_order_relaxed)) return true;
  uint8_t* pc = r.pc;
  InterpreterState* const state = r.state;
  return doBreak(state, reason, retry, r.owner, pc, r.sp, r.locals, r.thread, r.action, r.ctx, state->stepMode,
                 state->stepLine, state->stepFrame, *dataLock_);
}

bool DebugInterpreter::Run::stepHook(const Registers& r, uint32_t line) {
  // The flag belongs to this hook only, whatever it does.
  const bool backward = backwardJump_;
  backwardJump_ = false;
  InterpreterState* const state = r.state;
  if (line == state->stepLine || isBreakpointOpcode(fetchOpcode<true>(r.pc))) {
    // A loop on one line: the jump back lets the instruction after the
    // loop's first one stop, once per iteration. A breakpoint stops by
    // itself, so a step onto it is one stop.
    if (backward) state->stepLine = 0;
    return true;
  }
  state->stepLine = line;
  Registers at = r;
  ++at.pc;
  return stop(at, "step", false);
}

void DebugInterpreter::Run::logCall(const Registers& r) {
  if (!engineLogEnabled(logging::LoggingService::DEBUG)) return;
  engineLog(logging::LoggingService::DEBUG, "%s:%u : called action %s", StandardInterpreterDetail::monitorName(r.thread),
            Interpreter::getLineNum(r.action, 0u), r.action->getName().c_str());
}

bool DebugInterpreter::Run::endOfActionStop(const Registers& r, uint8_t marker) {
  if (marker == ZavuvivivuAction::kBreakOnceOpcode) {
    __atomic_store_n(&r.action->entryOpcode, ZavuvivivuAction::kNopOpcode, __ATOMIC_RELEASE);
  }
  return stop(r, "breakpoint", false);
}

bool DebugInterpreter::Run::breakpoint(const Registers& r) {
  r.state->stepLine = 0;
  return stop(r, "breakpoint", true);
}

void DebugInterpreter::Run::errorStop(const Registers& r) {
  if (globalthreadsynch->breakOnErrors.load(std::memory_order_relaxed)) stop(r, "error", false);
}

bool DebugInterpreter::Run::debugModeOff() {
  return (globalthreadsynch->interpreterMode.load(std::memory_order_relaxed) & ZavuvivivuSynch::kDebugMode) == 0;
}

DebugInterpreter::Run::PluginWindow::PluginWindow(Run& run, const ZavuvivivuMethod* method)
    : run_(run), open_(method->pluginCall) {
  if (!open_) return;
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "Entering plugin call, making context inspectable");
  }
  // The registers are in the state already (the call stored them).
  run_.state_->inPluginCall = 1;
  com::veloq::AutoReaderWriter& data = *run_.dataLock_;
  data.lock().writeUnlock();
  data.setSide(com::veloq::AutoReaderWriter::kNone);
  // The run holds the mode lock's read side only in an engine started
  // unoptimised (Interpreter::ModeReadHold).
  modeHeld_ = EngineState::nooptimize.load(std::memory_order_relaxed);
  if (modeHeld_) globalthreadsynch->modeLock.readUnlock();
}

DebugInterpreter::Run::PluginWindow::~PluginWindow() {
  if (!open_) return;
  // A stop or mode switch in progress keeps this run waiting here.
  if (modeHeld_) globalthreadsynch->modeLock.readLock(true, false);
  com::veloq::AutoReaderWriter& data = *run_.dataLock_;
  data.lock().writeLock(0);
  data.setSide(com::veloq::AutoReaderWriter::kWrite);
  run_.state_->inPluginCall = 0;
}

}  // namespace com::veloq::zavuvivivu
