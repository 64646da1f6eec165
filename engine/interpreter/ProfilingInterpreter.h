// ProfilingInterpreter: the interpreter that runs byte code while the CPU
// profiler is on. It executes every instruction exactly as the standard
// interpreter does (it is the same dispatch loop, StandardInterpreter::
// dispatch, built a second time with the profiling steps switched on), and
// in addition keeps the running context's profiler call stack in step with
// the chain of ROZ action calls, so that each sample can be attributed to
// the running action and its callers:
//   - the invocation's first entry (in any interpreter) pushes its action;
//     each ROZ call pushes the callee, each return pops it;
//   - the end of the invocation (finished, DIE, a monitor stop, an escaping
//     exception) empties the stack;
//   - TRY records the stack's depth in its block, a catch into the block
//     cuts the stack back to it (a block opened by the standard interpreter
//     records none, and a catch into it leaves the stack as it is);
//   - in the time-slice test, once every kChecksPerRestart check-counter
//     advances, an empty stack starts with the running action. The context
//     sets the counter to 0 as a job starts, so this holds at the first test
//     of every job run: at the entry of a resumption, which also advances
//     the counter (at jumps only, the first jump would see 1 and an
//     invocation that began in the standard interpreter would stay
//     unattributed for 2^26 jumps), or else at the first jump.
// Its stop points suspend only for a stop request or a mode bit other than
// profiling; the mode is chosen again at every resumption.
//
// Thread safety: as the standard interpreter; only the thread running a
// context changes its call stack.
#ifndef VQENGINE_INTERPRETER_PROFILINGINTERPRETER_H
#define VQENGINE_INTERPRETER_PROFILINGINTERPRETER_H

#include <cstdint>

#include "interpreter/Interpreter.h"

namespace com::veloq::zavuvivivu {

class Context;
class InterpreterState;
class ZavuvivivuAction;

class ProfilingInterpreter {
 public:
  // Check-counter advances between two restarts of an empty call stack in
  // the time-slice test (the counter's low 26 bits).
  static constexpr uint32_t kChecksPerRestart = 1u << 26;

  // The persistent form when the state's instance is persistent, else the
  // other.
  static Interpreter::InterpreterResultState resumeImpl(InterpreterState* state);

  // Runs state from its saved frame.
  template <bool Persistent>
  static Interpreter::InterpreterResultState resumeImpl_t(InterpreterState* state);

  // --- steps of the dispatch loop's profiling form ---

  // The action's profiler entry id, registering its label at first use
  // (Profiler::addEntry). The id field is read and written atomically; two
  // threads registering at once each make a label and the last one stays.
  static uint32_t entryOf(ZavuvivivuAction* action);
  // The time-slice step, count being ctx's check counter before the test
  // advanced it: when its low 26 bits are 0, Context::setCall with action's
  // entry (which starts an empty stack and does nothing otherwise).
  static void atTimeSlice(Context* ctx, ZavuvivivuAction* action, uint32_t count) {
    if ((count & (kChecksPerRestart - 1)) == 0) setCallOf(ctx, action);
  }
  // Context::setCall with action's entry.
  static void setCallOf(Context* ctx, ZavuvivivuAction* action);
  // The depth of ctx's call stack, read under its call-stack mutex; 0 when
  // the context has none.
  static uint32_t depthOf(Context* ctx);
  // The depth that the innermost open try block of state recorded (the
  // largest value when there is none or it recorded none).
  static uint32_t innermostCatchDepth(const InterpreterState* state);
};

}  // namespace com::veloq::zavuvivivu

#endif
