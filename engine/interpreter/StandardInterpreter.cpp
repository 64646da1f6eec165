#include "interpreter/StandardInterpreter.h"

#include "interpreter/StandardInterpreterLoop.inc"

namespace com::veloq::zavuvivivu {

void StandardInterpreterDetail::endRun(Context* ctx) {
  if (ctx == nullptr || !ctx->isMayBlock()) return;
  ctx->setMayBlock(false);
  if (SchedulableQueue::Scheduler* scheduler = SchedulableQueue::scheduler()) scheduler->reclaimActiveSlot();
}

Interpreter::InterpreterResultState StandardInterpreter::resumeImpl(InterpreterState* state) {
  return state->thread->isPersistent() ? resumeImpl_t<true>(state) : resumeImpl_t<false>(state);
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
