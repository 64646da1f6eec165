#include "interpreter/InterpreterState.h"

#include <algorithm>
#include <string>

#include "execution/Context.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "execution/ZavuvivivuSynch.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterCalls.h"
#include "logging/LogIfTooLongConfig.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/ObjectPool.h"
#include "runtime/EngineLogger.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

namespace {

logging::LogIfTooLongConfig litlCfg("running ROZ monitor (interpreted)", 0, "ROZ");

}  // namespace

com::veloq::ObjectPool& InterpreterState::pool() {
  static com::veloq::ObjectPool states(sizeof(InterpreterState), "");
  return states;
}

void* InterpreterState::operator new(std::size_t) { return pool().alloc(); }

void InterpreterState::operator delete(void* p) {
  if (p != nullptr) pool().free(p);
}

InterpreterState::InterpreterState(MThread* thread, ZavuvivivuAction* action, ZavuvivivuValue* args)
    : owner(action->getOwner()),
      pc(action->code.items()),
      stackTop(nullptr),
      locals(slotsBegin()),
      thread(thread),
      action(action) {
  // The first frame takes its locals and, in place of a link record, two
  // slots and the top slot: a call's slots above its top argument, the
  // arguments themselves, less the one link slot it does without.
  const uint64_t nlocals = InterpreterCalls::localCount(action);
  if (InterpreterCalls::callSlots(action) + action->paramCount - 1 > kSlotCount) {
    throw InterpreterRuntimeException("Stack overflow", "StackOverflowException", thread, action, pc);
  }
  ZavuvivivuValue* slot = slotsBegin();
  parameterCount_ = action->paramCount;
  for (uint64_t i = 0; i < action->paramCount; ++i) slot[i] = args[i];
  for (uint64_t i = action->paramCount; i < nlocals + 3; ++i) slot[i] = ZavuvivivuValue();
  stackTop = slot + nlocals + 2;
  thread->validInterpreterState(this);
}

InterpreterState::~InterpreterState() {
  {
    Interpreter::ModeReadHold mode;
    if (dataLock_ != nullptr) dataLock_->writeLock(0);
    thread->invalidInterpreterState(this);
    if (dataLock_ != nullptr) dataLock_->writeUnlock();
  }
  delete pendingContinuation;
}

com::veloq::MultiReaderSingleWriter* InterpreterState::dataLock() {
  std::call_once(dataLockOnce_,
                 [this] { dataLock_ = std::make_unique<com::veloq::MultiReaderSingleWriter>("InterpreterState"); });
  return dataLock_.get();
}

Context* InterpreterState::getContext() const { return thread->getContext(); }

unsigned InterpreterState::position() const { return static_cast<unsigned>(pc - action->code.items()); }

void InterpreterState::toString(StringBuffer& out) {
  const std::string line = std::to_string(Interpreter::getLineNum(action, position()));
  out << "interpreter(" << owner->getFullName().c_str() << "." << action->getName().c_str()
      << ", file=" << owner->getFilename().c_str() << ":" << line.c_str();
  if (pendingContinuation != nullptr) {
    out << ", ";
    pendingContinuation->toString(out);
  }
  out << ")";
}

void InterpreterState::notifyExecutionFinished(Context& context) {
  if (pendingContinuation != nullptr) pendingContinuation->notifyExecutionFinished(context);
}

BaseContinuation::State InterpreterState::getState() {
  return pendingContinuation != nullptr ? pendingContinuation->getState() : RUNNABLE;
}

InterpreterState::Result InterpreterState::resume(Context* context) {
  // The instance's context runs it, whoever resumes it.
  Context* const ctx = context != nullptr ? context : getContext();
  Monitor* monitor = thread->getMonitor();
  logging::LogIfTooLongConfig::Impl timing(litlCfg, monitor != nullptr ? monitor->getFullName().c_str() : nullptr,
                                           logger);
  ZavuvivivuSynch* synch = globalthreadsynch;
  // The context runs this state while it is resumed, so the debugger can
  // show where it stands (and stands stopped); a resumption nested in an
  // outer one's instruction names the outer state again as it ends.
  struct Running {
    Running(Context* context, InterpreterState* state) : context(context), outer(context->getCurrentInterpreterState()) {
      context->validInterpreterState(state);
    }
    ~Running() { context->validInterpreterState(outer); }
    Context* context;
    InterpreterState* outer;
  } running(ctx, this);
  for (;;) {
    if (Interpreter::resumeInterpretation(this)) {
      // The first frame's locals are still in place after its return.
      if (keepParameters != nullptr) std::copy(slotsBegin(), slotsBegin() + parameterCount_, keepParameters);
      // Only a context the debugger stopped is cleared: the read spares
      // every other run a write to the shared word.
      Context* stepped = ctx;
      if (synch->stoppedContext.load(std::memory_order_relaxed) == ctx) {
        synch->stoppedContext.compare_exchange_strong(stepped, nullptr);
      }
      ctx->allCallsFinished();
      return Result(stackTop[1]);
    }
    ctx->postIfNeeded(true);
    if (pendingContinuation != nullptr) return Result(this);
    // A stop point: go on here unless other work waits for this worker (or
    // the debugger steps this context); the restart lock waits while the
    // engine is held stopped.
    const bool stepping = (synch->interpreterMode.load(std::memory_order_relaxed) & ZavuvivivuSynch::kDebugMode) != 0 &&
                          synch->stoppedContext.load(std::memory_order_relaxed) == ctx;
    if (!stepping && Context::schedulerBacklogged()) return Result(this);
    synch->restartLock.readLock(false, false);
    synch->restartLock.readUnlock();
  }
}

}  // namespace com::veloq::zavuvivivu
