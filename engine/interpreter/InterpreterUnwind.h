// InterpreterUnwind: what an interpreter does when an instruction fails.
// ROZ try blocks are not native try blocks: each TRY records a CatchBlock
// (a snapshot of the frame) in the invocation's state, and a failure
// continues at the innermost open block by restoring that snapshot, whatever
// nested ROZ call frame it happened in. Without an open block the failure
// leaves the invocation as the escaping ROZ exception
// (InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>), logged
// with the ROZ stack where it escapes; the code that resumed the invocation
// ends the instance.
//
// An interpreter calls deliverCurrentException inside its handler of
// whatever an instruction's work threw, with the frame saved into the state:
//
//   catch (...) {
//     save the frame into state;
//     state->pc = InterpreterUnwind::deliverCurrentException(state, failingOpcode);  // or it throws
//     reload the frame from state and dispatch at state->pc;
//   }
//
// What the failure was becomes the runtime error that is delivered:
//   InterpreterRuntimeException (any kind, the escaping one
//     included)               itself
//   MethodRuntimeError        its message and type name
//   ZavuvivivuException       what() and getType()
//   other std::exception      what(), "OtherInternalException"
//   anything else             "Non Standard exception", "OtherInternalException"
// The other control exceptions (the kill of `die`, MonitorStopped) end the
// invocation as they are: ROZ cannot catch them.
//
// Failures while an interpreter is being entered (the resumption of a
// pending continuation, the entry log line, the entry time slice) and
// failures of delivery itself are not delivered: they propagate unchanged.
//
// Nested invocations: an instruction may call engine code that runs ROZ
// again on the same thread (a method that evaluates an action), which
// recurses on the thread's native stack. NestedInvocation counts those
// levels per thread and refuses one beyond kMaxNestedInvocations with
// "Stack overflow" ("StackOverflowException"), which the calling
// instruction's interpreter delivers like any other failure.
//
// Thread safety: runs on the thread that runs the invocation; the state's
// catch blocks are touched by nothing else.
#ifndef VQENGINE_INTERPRETER_INTERPRETERUNWIND_H
#define VQENGINE_INTERPRETER_INTERPRETERUNWIND_H

#include <cstdint>

namespace com::veloq::zavuvivivu {

class InterpreterState;
class ZavuvivivuEPLException;

namespace InterpreterUnwind {

// Called in a handler of an instruction's failure (std::current_exception
// is the failure), with every frame field saved into state and position the
// address of the failing instruction's opcode byte. Delivers the failure to
// the innermost open try block: state's action, locals, owner and stackTop
// become the block's, the exception value goes into the block's exception
// slot, and the answer is the block's handler, where the interpreter goes
// on (no stop point, no time-slice test). Without an open block, logs the
// escaping exception at ERROR (its full text, then the ROZ stack dump) and
// throws it. Control exceptions other than runtime errors, and failures of
// the conversion or of logging, propagate unchanged.
uint8_t* deliverCurrentException(InterpreterState* state, unsigned char* position);

// The delivery's last step, which THROW takes directly while a block is
// open (no native exception is raised then): takes the innermost block off
// state's list (there must be one), makes its snapshot state's frame,
// stores exception into its exception slot, logs message at DEBUG and
// answers its handler.
uint8_t* catchInnermost(InterpreterState* state, ZavuvivivuEPLException* exception, const char* message);

// Invocations one thread may run inside each other. Each level costs the
// native frames of an interpreter run and of the engine code between the
// calling instruction and the nested run; 200 levels stay within a few
// megabytes, well inside a context worker's 10 MiB stack and the main
// thread's 8 MiB.
constexpr unsigned kMaxNestedInvocations = 200;

// One level of invocation nesting on the calling thread, held for the
// length of one interpreter run. Throws ZavuvivivuException "Stack overflow"
// ("StackOverflowException") from the constructor, counting nothing, when
// the thread already runs kMaxNestedInvocations levels.
class NestedInvocation {
 public:
  NestedInvocation();
  ~NestedInvocation();
  NestedInvocation(const NestedInvocation&) = delete;
  NestedInvocation& operator=(const NestedInvocation&) = delete;

  // The levels the calling thread runs now.
  static unsigned depth();
};

}  // namespace InterpreterUnwind

}  // namespace com::veloq::zavuvivivu

#endif
