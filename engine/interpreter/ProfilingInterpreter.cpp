/*
 * Runs the standard dispatch loop with its profiling switch on and supplies the steps that loop
 * needs: cached action ids, call stack depth and the depth a catch returns to.
 */
#include "interpreter/ProfilingInterpreter.h"

#include <atomic>
#include <mutex>

#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Profiler.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/StandardInterpreter.h"
#include "types/ProfilerLabel.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

Interpreter::InterpreterResultState ProfilingInterpreter::resumeImpl(InterpreterState* state) {
  return state->thread->isPersistent() ? resumeImpl_t<true>(state) : resumeImpl_t<false>(state);
}

template <bool Persistent>
Interpreter::InterpreterResultState ProfilingInterpreter::resumeImpl_t(InterpreterState* state) {
  return StandardInterpreter::dispatch<Persistent, true>(state);
}

// The template's body is visible only in this source file, so both forms are instantiated here for
// callers elsewhere to link against.
template Interpreter::InterpreterResultState ProfilingInterpreter::resumeImpl_t<true>(InterpreterState*);
template Interpreter::InterpreterResultState ProfilingInterpreter::resumeImpl_t<false>(InterpreterState*);

uint32_t ProfilingInterpreter::entryOf(ZavuvivivuAction* action) {
  std::atomic_ref<uint32_t> cached(action->profilerEntry);
  uint32_t id = cached.load(std::memory_order_relaxed);
  // Zero means not registered yet. Relaxed order is enough because only the number itself is
  // shared through this field.
  if (id == 0) {
    id = Profiler::addString(profilerLabel(action));
    cached.store(id, std::memory_order_relaxed);
  }
  return id;
}

void ProfilingInterpreter::setCallOf(Context* ctx, ZavuvivivuAction* action) { ctx->setCall(entryOf(action)); }

uint32_t ProfilingInterpreter::depthOf(Context* ctx) {
  // The lock covers fetching the stack pointer as well as reading its depth.
  std::lock_guard<Mutex> hold(ctx->getCallStackMutex());
  const CallStack* stack = ctx->getCallStack();
  return stack == nullptr ? 0 : stack->depth();
}

uint32_t ProfilingInterpreter::innermostCatchDepth(const InterpreterState* state) {
  const unsigned long open = state->catchBlocks.count();
  // The last block is the innermost: with 3 open, index 2 is read. The subtraction needs the zero
  // test first, as open is unsigned.
  return open == 0 ? UINT32_MAX : state->catchBlocks[open - 1].profilerDepth;
}

}  // namespace com::veloq::zavuvivivu
