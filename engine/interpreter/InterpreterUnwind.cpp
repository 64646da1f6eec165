#include "interpreter/InterpreterUnwind.h"

#include <exception>
#include <optional>

#include "execution/InterpreterRuntimeException.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterState.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::InterpreterUnwind {

using logging::LoggingService;
using EscapingException = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

namespace {

// Delivers error, raised at position of state's running action (frame
// saved), as deliverCurrentException says.
uint8_t* deliver(InterpreterState* state, const InterpreterRuntimeException& error, unsigned char* position) {
  MThread* const thread = state->thread;
  ZavuvivivuEPLException* exception =
      Interpreter::constructEPLExceptionFromException(state, &error, thread, error.what(), error.getType());

  if (state->catchBlocks.count() == 0) {
    state->pendingContinuation = nullptr;
    state->methodMayBlock = 0;
    EscapingException escaping(std::move(exception), error, thread, state->action, position);
    if (logger != nullptr && logger->isEnabled(LoggingService::ERROR)) {
      logger->logError("%s", escaping.getFullText().c_str());
    }
    Interpreter::dumpStack(thread, escaping.getPayload());
    throw escaping;
  }

  return catchInnermost(state, exception, error.what());
}

// The calling thread's nesting level; counted at every action run, so an
// initial-exec thread-local (a load from the thread pointer, no TLS call).
__attribute__((tls_model("initial-exec"))) thread_local unsigned nestedInvocations = 0;

}  // namespace

uint8_t* deliverCurrentException(InterpreterState* state, unsigned char* position) {
  // Only the runtime error a foreign failure becomes is built here; a
  // runtime error is delivered as it was thrown (an escaping one keeps its
  // exception value).
  std::optional<InterpreterRuntimeException> made;
  MThread* const thread = state->thread;
  ZavuvivivuAction* const action = state->action;
  try {
    throw;
  } catch (const InterpreterRuntimeException& error) {
    return deliver(state, error, position);
  } catch (const InterpreterControlException&) {
    throw;
  } catch (const MethodRuntimeError& e) {
    made.emplace(e.what(), e.getType(), thread, action, position);
  } catch (const ZavuvivivuException& e) {
    made.emplace(e.what(), e.getType(), thread, action, position);
  } catch (const std::exception& e) {
    made.emplace(e.what(), "OtherInternalException", thread, action, position);
  } catch (...) {
    made.emplace("Non Standard exception", "OtherInternalException", thread, action, position);
  }
  return deliver(state, *made, position);
}

uint8_t* catchInnermost(InterpreterState* state, ZavuvivivuEPLException* exception, const char* message) {
  state->pendingContinuation = nullptr;
  state->methodMayBlock = 0;
  // Every frame opened after the TRY, and every value pushed since, goes.
  const CatchBlock block = state->catchBlocks.pop();
  state->action = block.action;
  state->locals = block.locals;
  state->owner = block.owner;
  state->stackTop = block.stackTop;
  if (block.exceptionSlot != nullptr) *block.exceptionSlot = ZavuvivivuValue::fromObject(exception);
  if (logger != nullptr && logger->isEnabled(LoggingService::DEBUG)) {
    logger->logDebug("Caught exception %s in ROZ, exceptionStack has %lu entries remaining", message,
                     state->catchBlocks.count());
  }
  return block.handler;
}

NestedInvocation::NestedInvocation() {
  if (nestedInvocations >= kMaxNestedInvocations) throw ZavuvivivuException("Stack overflow", "StackOverflowException");
  ++nestedInvocations;
}

NestedInvocation::~NestedInvocation() { --nestedInvocations; }

unsigned NestedInvocation::depth() { return nestedInvocations; }

}  // namespace com::veloq::zavuvivivu::InterpreterUnwind
