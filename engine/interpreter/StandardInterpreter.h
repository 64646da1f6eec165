// StandardInterpreter: the interpreter that runs byte code when neither the
// debugger nor the profiler is on. It runs an invocation's instructions
// with threaded dispatch (each handler jumps straight to the next one's
// code through a table indexed by the opcode byte) until the invocation
// finishes, must stop (time slice, a pending continuation, a mode change
// or a stop request) or ends its instance.
//
// Two forms: resumeImpl_t<true> for instances of persistent monitors tells
// the persistence layer about every store into an object; resumeImpl_t<false>
// does not. Every other instruction behaves the same in both.
//
// The instruction handlers are written with the protocol of
// InterpreterDispatch.h. A failing instruction goes on at the innermost
// open ROZ try block of the invocation, or the failure leaves the
// invocation as the escaping ROZ exception (InterpreterUnwind.h).
//
// Thread safety: runs a state on the calling thread; each state is run by
// one thread at a time.
#ifndef VQENGINE_INTERPRETER_STANDARDINTERPRETER_H
#define VQENGINE_INTERPRETER_STANDARDINTERPRETER_H

#include "interpreter/Interpreter.h"

namespace com::veloq::zavuvivivu {

class InterpreterState;

class StandardInterpreter {
 public:
  // The persistent form when the state's instance is persistent, else the
  // other.
  static Interpreter::InterpreterResultState resumeImpl(InterpreterState* state);

  // Runs state from its saved frame.
  template <bool Persistent>
  static Interpreter::InterpreterResultState resumeImpl_t(InterpreterState* state) {
    return dispatch<Persistent, false>(state);
  }

  // The dispatch loop of every interpreter; with Profiling it is the
  // profiling interpreter's (ProfilingInterpreter.h), with Debugging (and
  // Profiling) the debugging interpreter's (DebugInterpreter.h). A null state
  // only builds the form's dispatch table (done once at load).
  template <bool Persistent, bool Profiling, bool Debugging = false>
  static Interpreter::InterpreterResultState dispatch(InterpreterState* state);
};

}  // namespace com::veloq::zavuvivivu

#endif
