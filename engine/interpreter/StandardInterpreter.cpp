#include "interpreter/StandardInterpreter.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Monitor.h"
#include "execution/SchedulableQueue.h"
#include "execution/ThreadScheduler.h"
#include "interpreter/InterpreterDispatch.h"
#include "interpreter/InterpreterRuntimeException.h"
#include "interpreter/InterpreterState.h"
#include "interpreter/OpcodeLookup.h"
#include "interpreter/ProfilingInterpreter.h"
#include "interpreter/StandardInterpreterDetail.h"
#include "interpreter/ZavuvivivuSynch.h"
#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

// --- stack, arithmetic, loads and stores (StandardInterpreterOps.inc) ---
#include <cstring>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "interpreter/InterpreterArithmetic.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

// --- calls, closures and returns (StandardInterpreterCalls.inc) ---
#include "interpreter/InterpreterCalls.h"
#include "interpreter/MethodCallReturnValueContinuation.h"
#include "types/ZavuvivivuDynamicCallable.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"

// --- spawning and dying (StandardInterpreterSpawn.inc) ---
#include "types/ZavuvivivuContext.h"

// --- print and log (StandardInterpreterLog.inc) ---
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSend.h"
#include "logging/TreeLoggingService.h"

// --- sending (StandardInterpreterSend.inc) ---
#include <optional>

#include "core/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "platform/Platform.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuContext.h"

// --- try, catch and throw (StandardInterpreterExceptions.inc) ---
#include "interpreter/InterpreterUnwind.h"
#include "types/ZavuvivivuEPLException.h"

// --- listeners and streams (StandardInterpreterListeners.inc) ---
#include "events/ZavuvivivuEventExpression.h"
#include "interpreter/ListenerInstructions.h"
#include "types/ZavuvivivuListener.h"

// --- type tests and casts of any values (StandardInterpreterCasts.inc) ---
#include "interpreter/InterpreterCasts.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

void StandardInterpreterDetail::endRun(Context* ctx) {
  if (ctx == nullptr || !ctx->isMayBlock()) return;
  ctx->setMayBlock(false);
  if (SchedulableQueue::Scheduler* scheduler = SchedulableQueue::scheduler()) scheduler->reclaimActiveSlot();
}

Interpreter::InterpreterResultState StandardInterpreter::resumeImpl(InterpreterState* state) {
  return state->thread->isPersistent() ? resumeImpl_t<true>(state) : resumeImpl_t<false>(state);
}

template <bool Persistent, bool Profiling>
Interpreter::InterpreterResultState StandardInterpreter::dispatch(InterpreterState* state) {
  // One per form; filled once at load by a call with a null state.
  static void* vqDispatchTable[256];

  [[maybe_unused]] ZavuvivivuSynch* const vqSynch = globalthreadsynch;
  // Mode bits at which a stop point suspends: every bit but the one the
  // running form serves.
  [[maybe_unused]] constexpr uint32_t vqForeignModes = Profiling ? ~ZavuvivivuSynch::kProfileMode : ~0u;
  Interpreter::InterpreterResultState vqResult = Interpreter::SUSPENDED;
  ZavuvivivuTypeDependent* owner = nullptr;
  uint8_t* pc = nullptr;
  ZavuvivivuValue* sp = nullptr;
  ZavuvivivuValue* locals = nullptr;
  MThread* thread = nullptr;
  ZavuvivivuAction* action = nullptr;
  Context* ctx = nullptr;
  // Set once the entry is done: from then on a failure belongs to the
  // running instruction and goes to the invocation's try blocks.
  bool vqRunning = false;

vq_enter:
  try {
    // Back from a delivered exception: on at the handler that took it.
    if (vqRunning) VQ_DISPATCH();

    if (state == nullptr) {
      for (void*& entry : vqDispatchTable) entry = &&vq_invalid_opcode;
      goto vq_register;
    }

    owner = state->owner;
    pc = state->pc;
    sp = state->stackTop;
    locals = state->locals;
    thread = state->thread;
    action = state->action;
    ctx = thread->getContext();
    // The invocation's first entry in any interpreter opens its outermost call.
    if (!state->entered) VQ_PROFILE_CALL();
    state->entered = 1;

    if (logger != nullptr && logger->isEnabled(LoggingService::DEBUG)) {
      logger->logDebug("%s.%s [%lu]:%d : entering vuzezezovuver interpreter%s%s",
                       StandardInterpreterDetail::monitorName(thread),
                       action->getName().c_str(), static_cast<unsigned long>(thread->getId()),
                       static_cast<int>(Interpreter::getLineNum(action, state->position())),
                       Profiling ? " (Profiling)" : "",
                       state->pendingContinuation != nullptr ? " (with continuation)" : "");
    }

    if (state->pendingContinuation != nullptr) {
      // Owned here while it runs, so that it goes if it throws.
      std::unique_ptr<Continuation<ZavuvivivuValue, void>> pending(state->pendingContinuation);
      state->pendingContinuation = nullptr;
      Continuation<ZavuvivivuValue, void>::Result r = pending->resume(ctx);
      if (!r.isDone()) {
        // Still waiting, or replaced: the frame stays as it was.
        if (r.continuation() == pending.get()) pending.release();
        state->pendingContinuation = r.continuation();
        state->methodMayBlock = 0;
        VQ_EXIT(Interpreter::SUSPENDED);
      }
      // Finished: it has delivered its result into the frame already.
    }

    VQ_TIME_SLICE();
    vqRunning = true;
    VQ_DISPATCH();

  vq_invalid_opcode:
    // Opcodes without a handler (145 to 255 among them) never run.
    VQ_RAISE("Unknown error in interpreter runtime", "OtherInternalException");

  vq_fell_through:
    VQ_RAISE("Unknown error in interpreter runtime", "OtherInternalException");

  vq_register:
    // --- the table-building walk passes through every handler from here ---

    VQ_HANDLER(ERROP) { VQ_RAISE("Unknown error in interpreter runtime", "OtherInternalException"); }
    VQ_END_HANDLER(ERROP)

    VQ_HANDLER(NOP) { VQ_NEXT(); }
    VQ_END_HANDLER(NOP)

#include "interpreter/StandardInterpreterOps.inc"

#include "interpreter/StandardInterpreterCalls.inc"

#include "interpreter/StandardInterpreterSpawn.inc"

#include "interpreter/StandardInterpreterLog.inc"

#include "interpreter/StandardInterpreterSend.inc"

#include "interpreter/StandardInterpreterExceptions.inc"

#include "interpreter/StandardInterpreterListeners.inc"

#include "interpreter/StandardInterpreterCasts.inc"

    return Interpreter::SUSPENDED;
  } catch (...) {
    if (state == nullptr) throw;
    // A failure while entering is not the invocation's to catch.
    if (!vqRunning) {
      StandardInterpreterDetail::endRun(ctx);
      throw;
    }
    // Handlers move pc only once their work is done: it still points at
    // the failing instruction's operands.
    VQ_SAVE_FRAME();
    try {
      VQ_CATCH_INNERMOST(InterpreterUnwind::deliverCurrentException(state, VQ_POSITION));
    } catch (...) {
      // Leaving the invocation: no call of it stays open.
      VQ_PROFILE_END();
      StandardInterpreterDetail::endRun(ctx);
      throw;
    }
    VQ_LOAD_CAUGHT_FRAME();
    goto vq_enter;
  }

vq_exit:
  StandardInterpreterDetail::endRun(ctx);
  return vqResult;
}

template Interpreter::InterpreterResultState StandardInterpreter::dispatch<true, false>(InterpreterState*);
template Interpreter::InterpreterResultState StandardInterpreter::dispatch<false, false>(InterpreterState*);
template Interpreter::InterpreterResultState StandardInterpreter::dispatch<true, true>(InterpreterState*);
template Interpreter::InterpreterResultState StandardInterpreter::dispatch<false, true>(InterpreterState*);

namespace {
// Builds every form's dispatch table before any state runs.
[[maybe_unused]] const bool dispatchTablesBuilt =
    (StandardInterpreter::dispatch<true, false>(nullptr), StandardInterpreter::dispatch<false, false>(nullptr),
     StandardInterpreter::dispatch<true, true>(nullptr), StandardInterpreter::dispatch<false, true>(nullptr), true);
}  // namespace

}  // namespace com::veloq::zavuvivivu
