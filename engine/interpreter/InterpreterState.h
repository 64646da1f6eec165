// InterpreterState: one interpreted invocation of an ROZ action (a listener
// firing, a spawned instance's first action, a callback): the action's
// locals, its value stack, the chain of nested ROZ calls and what it needs
// to stop in the middle and go on later. It is the continuation that the
// action's context resumes until the invocation finishes.
//
// Slot area (4096 value slots). The first frame holds the action's locals
// (the arguments first), then two null slots and the initial top slot, also
// null: these three stand where a nested frame keeps the caller's locals,
// the caller's action and the return position of its link record, and the
// null return position marks the first frame. stackTop points at the top
// slot itself (a push advances it, then stores). A nested call keeps the
// arguments where the caller pushed them, pushes the callee's other locals
// and a link record of four slots (caller's owner, caller's locals,
// caller's action, return position) and runs the callee's expressions
// above it. A first frame that returns leaves its value in the slot just
// above the saved stackTop.
//
//   InterpreterState* state = new InterpreterState(instance, action, args);
//   Continuation<ZavuvivivuValue>::Result r = state->resume(context);
//   if (r.isDone()) { delete state; use(r.value()); }   // else resume later
//
// States come from their own pool (new and delete use it). As with every
// continuation, the holder owns the state and deletes it once its resume
// answers done or throws (Continuation.h); resume never deletes it.
//
// Thread safety: run by one worker thread at a time (its context's thread
// of the moment). dataLock() may be called from any thread and always
// returns the same lock, which readers that inspect a running state take.
#ifndef VQENGINE_INTERPRETER_INTERPRETERSTATE_H
#define VQENGINE_INTERPRETER_INTERPRETERSTATE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "execution/Continuation.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class MultiReaderSingleWriter;
class ObjectPool;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class MThread;
class ZavuvivivuAction;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

// One open ROZ try block: a snapshot of the frame at its TRY.
struct CatchBlock {
  ZavuvivivuAction* action;
  // First instruction of the catch clause.
  uint8_t* handler;
  // The catch variable's type; recorded only.
  ZavuvivivuType* catchType;
  // The frame's stackTop when the block opened.
  ZavuvivivuValue* stackTop;
  // The local that receives the exception value; null for none.
  ZavuvivivuValue* exceptionSlot;
  ZavuvivivuValue* locals;
  ZavuvivivuTypeDependent* owner;
  // --- profiler call stack (ProfilingInterpreter.h) ---
  // The context's call-stack depth when the block opened, recorded by the
  // profiling interpreter; a catch cuts the stack back to it. The standard
  // interpreter records none (the largest value), so a catch leaves the
  // stack as it is.
  uint32_t profilerDepth = UINT32_MAX;
};

class InterpreterState : public Continuation<ZavuvivivuValue, void> {
 public:
  static constexpr unsigned kSlotCount = 4096;

  // Starts an invocation of action for thread with the action's parameter
  // count of arguments copied from args (the other locals null), at the
  // first code byte. Throws InterpreterRuntimeException "Stack overflow"
  // ("StackOverflowException") when the action's own frame does not fit the
  // slot area; then nothing has been registered with the instance.
  InterpreterState(MThread* thread, ZavuvivivuAction* action, ZavuvivivuValue* args);
  // Unregisters the state from its instance under the data lock.
  ~InterpreterState() override;

  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // "interpreter(<type>.<action>, file=<file>:<line>[, <continuation>])".
  void toString(StringBuffer& out) override;
  void notifyExecutionFinished(Context& context) override;
  State getState() override;
  // Runs the invocation on context's thread until it finishes (done, with
  // the first frame's value) or must wait (pending on this state).
  Result resume(Context* context) override;

  // The context of the instance.
  Context* getContext() const;
  // Created on first use (mutex name "InterpreterState").
  com::veloq::MultiReaderSingleWriter* dataLock();

  // The first slot and one past the last slot of the area. Only the slots
  // that frames and pushes have written hold values.
  ZavuvivivuValue* slotsBegin() { return reinterpret_cast<ZavuvivivuValue*>(slotBytes_); }
  ZavuvivivuValue* slotsEnd() { return slotsBegin() + kSlotCount; }
  // The code byte offset of pc in the running action.
  unsigned position() const;

  // The pool that new and delete use.
  static com::veloq::ObjectPool& pool();

  // The frame: loaded into locals by an interpreter at entry and stored
  // back at its exits.
  ZavuvivivuTypeDependent* owner;
  uint8_t* pc;
  ZavuvivivuValue* stackTop;
  ZavuvivivuValue* locals;
  MThread* thread;
  ZavuvivivuAction* action;
  // The debug interpreter's stepping state (StepMode, interpreter/DebugBreak.h):
  // the mode, the source line of the last step stop (0 for none) and the
  // stack position a step out or over waits to leave. Others carry it
  // unchanged.
  uint32_t stepMode = 0;
  uint64_t stepLine = 0;
  ZavuvivivuValue* stepFrame = nullptr;
  // Where the first frame's parameters are written back when the
  // invocation completes (null: nowhere).
  ZavuvivivuValue* keepParameters = nullptr;
  // Resumed before any further instruction runs; owned; null for none.
  Continuation<ZavuvivivuValue, void>* pendingContinuation = nullptr;
  // During a method call, the called method's may-block flag.
  uint8_t methodMayBlock = 0;
  // Set the first time any interpreter enters the state.
  uint8_t entered = 0;
  // Set by the debugging interpreter while a plug-in method called from
  // this state runs with the data lock given up: its variables are not to
  // be read then. Written only with the data lock held for writing.
  uint8_t inPluginCall = 0;
  // The open try blocks, innermost last.
  vqtl::Vector<CatchBlock> catchBlocks{true};

 private:
  // The slot area, left uninitialised: a state is made for every
  // invocation, and clearing 32 KiB each time would cost more than most
  // actions run.
  alignas(ZavuvivivuValue) unsigned char slotBytes_[kSlotCount * sizeof(ZavuvivivuValue)];
  std::once_flag dataLockOnce_;
  std::unique_ptr<com::veloq::MultiReaderSingleWriter> dataLock_;
  // The first frame's parameter count (what keepParameters receives).
  uint64_t parameterCount_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
