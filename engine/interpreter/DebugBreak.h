// DebugBreak: the stop routine of the debugging interpreter, and the
// stepping state it leaves in an interpreter state.
//
// The interpreter calls doBreak where execution reaches a breakpoint
// instruction, an end-of-action breakpoint, a position where a step must
// stop, a die, or an exception leaving it while the debugger breaks on
// errors. doBreak makes the stopped execution inspectable (its registers
// stored into the state, the state's data lock free), stops every other
// byte-code run in the engine (it holds the synchroniser's modeLock for
// writing), publishes the stop through globalthreadsynch, waits for the
// debugger's command and sets the stepping state for it. One context at a
// time is the halted one (stoppedContext); a stop in another context waits
// until the debugger runs it or its call finishes.
//
// Thread safety: called on the thread that runs the state, which holds the
// read side of globalthreadsynch->modeLock (Interpreter::resumeInterpretation)
// and the write side of the state's data lock through dataLock. Lock order:
// restartLock, modeLock, commandLock, then the data lock, which doBreak gives
// up before it takes any of the others.
#ifndef VQENGINE_INTERPRETER_DEBUGBREAK_H
#define VQENGINE_INTERPRETER_DEBUGBREAK_H

#include <cstdint>

namespace com::veloq {
class AutoReaderWriter;
}

namespace com::veloq::zavuvivivu {

class Context;
class InterpreterState;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuTypeDependent;
union ZavuvivivuValue;

// InterpreterState::stepMode.
enum StepMode : uint32_t {
  STEP_NONE = 0,
  // Stop at the next instruction whose source line differs from stepLine.
  STEP_IN = 1,
  // As STEP_IN; a call made in this mode turns it into STEP_OVER_IN_CALL.
  STEP_OVER = 2,
  // Stop once control has returned out of the frame whose base is stepFrame.
  STEP_OUT = 3,
  // Stepping over a call: back to STEP_IN once control is below stepFrame.
  STEP_OVER_IN_CALL = 4,
};

// Stops the engine at the instruction of action whose opcode lies just
// before pc (for an end-of-action stop: pc is the return position in the
// caller) and waits for a debugger command. reason is a static text:
// "breakpoint", "step" or "error"; retry is true only for the breakpoint
// instructions, whose stop is given up while another thread is stopping.
// owner to thread and action are the interpreter's registers, context the
// instance's context; stepMode, stepLine and stepFrame its stepping state;
// dataLock the holder of the write side of the state's data lock.
//
// True: the stop is over; the stepping state is set for the command
// (DEBUG_STEP: STEP_IN, DEBUG_STEPOVER: STEP_OVER, DEBUG_STEPOUT: STEP_OUT
// with stepFrame = locals, each keeping a non-zero stepLine and otherwise
// taking the stop's line; DEBUG_RUN: STEP_NONE with stepLine 0; another
// code: STEP_NONE) and the caller holds its locks again.
// False: the caller must end its run at once, suspended; the registers are
// stored in the state at the instruction to run on resumption (the
// breakpoint instruction itself when the stop was given up because another
// thread is stopping; the instruction that was about to run when the
// debugger was switched off meanwhile) and dataLock no longer holds the
// data lock. A one-shot breakpoint that stops is gone from the code and the
// breakpoint registry before the stop is published.
bool doBreak(InterpreterState* state, const char* reason, bool retry, ZavuvivivuTypeDependent* owner, uint8_t*& pc,
             ZavuvivivuValue* stackTop, ZavuvivivuValue* locals, MThread* thread, ZavuvivivuAction* action,
             Context* context, uint32_t& stepMode, uint64_t& stepLine, ZavuvivivuValue*& stepFrame,
             com::veloq::AutoReaderWriter& dataLock);

}  // namespace com::veloq::zavuvivivu

#endif
