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

template <bool Persistent>
Interpreter::InterpreterResultState StandardInterpreter::resumeImpl_t(InterpreterState* state) {
  // One per form; filled once at load by a call with a null state.
  static void* vqDispatchTable[256];

  [[maybe_unused]] ZavuvivivuSynch* const vqSynch = globalthreadsynch;
  Interpreter::InterpreterResultState vqResult = Interpreter::SUSPENDED;
  ZavuvivivuTypeDependent* owner = nullptr;
  uint8_t* pc = nullptr;
  ZavuvivivuValue* sp = nullptr;
  ZavuvivivuValue* locals = nullptr;
  MThread* thread = nullptr;
  ZavuvivivuAction* action = nullptr;
  Context* ctx = nullptr;

  try {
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
    state->entered = 1;

    if (logger != nullptr && logger->isEnabled(LoggingService::DEBUG)) {
      logger->logDebug("%s.%s [%lu]:%d : entering vuzezezovuver interpreter%s%s",
                       StandardInterpreterDetail::monitorName(thread),
                       action->getName().c_str(), static_cast<unsigned long>(thread->getId()),
                       static_cast<int>(Interpreter::getLineNum(action, state->position())), "",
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

    // The rest of the invocation, calling frames included, is abandoned; the
    // code that resumed it ends the instance.
    VQ_HANDLER(DIE) {
      if (logger != nullptr && logger->isEnabled(LoggingService::DEBUG)) {
        logger->logDebug("%s [%lu]:%d : explicit die",
                         StandardInterpreterDetail::monitorName(thread),
                         static_cast<unsigned long>(thread->getId()),
                         static_cast<int>(Interpreter::getLineNum(
                             action, static_cast<unsigned>(VQ_POSITION - action->code.items()))));
      }
      pc += vqOperandBytes;
      VQ_STOP(Interpreter::DIED);
    }
    VQ_END_HANDLER(DIE)

#include "interpreter/StandardInterpreterOps.inc"

#include "interpreter/StandardInterpreterCalls.inc"

    return Interpreter::SUSPENDED;
  } catch (...) {
    if (state != nullptr) {
      VQ_SAVE_FRAME();
      StandardInterpreterDetail::endRun(ctx);
    }
    throw;
  }

vq_exit:
  StandardInterpreterDetail::endRun(ctx);
  return vqResult;
}

template Interpreter::InterpreterResultState StandardInterpreter::resumeImpl_t<true>(InterpreterState*);
template Interpreter::InterpreterResultState StandardInterpreter::resumeImpl_t<false>(InterpreterState*);

namespace {
// Builds both forms' dispatch tables before any state runs.
[[maybe_unused]] const bool dispatchTablesBuilt = (StandardInterpreter::resumeImpl_t<true>(nullptr),
                                  StandardInterpreter::resumeImpl_t<false>(nullptr), true);
}  // namespace

}  // namespace com::veloq::zavuvivivu
