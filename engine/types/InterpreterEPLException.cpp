// InterpreterServices::constructEPLExceptionFromException: a runtime error
// becomes the ROZ exception value that a catch block or ondie receives.
#include "execution/ForeignStackWalks.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/InterpreterServices.h"
#include "types/ZavuvivivuEPLException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuEPLException* InterpreterServices::constructEPLExceptionFromException(InterpreterState* state,
                                                                                const InterpreterRuntimeException* error,
                                                                                MThread* thread, const char* message,
                                                                                const char* type) {
  // An exception escaping one invocation and entering another keeps its
  // value, and with it the stack trace of where it was raised.
  using Escaped = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;
  if (const auto* escaped = dynamic_cast<const Escaped*>(error); escaped != nullptr && escaped->getPayload() != nullptr) {
    return escaped->getPayload();
  }
  ZavuvivivuEPLException* exception = ZavuvivivuEPLException::factory(message, type, state, thread);
  // A plug-in method's own frames lead.
  if (error != nullptr) walkForeignStack(*error, *exception);
  return exception;
}

}  // namespace com::veloq::zavuvivivu
