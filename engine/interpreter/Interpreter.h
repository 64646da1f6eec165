// Interpreter: the byte-code interpreter's services that the type system
// uses before the interpreter itself exists: the application-events log
// line of a running action.
//
// Thread safety: may be called from any thread; logging is as thread-safe as
// the service.
#ifndef VQENGINE_INTERPRETER_INTERPRETER_H
#define VQENGINE_INTERPRETER_INTERPRETER_H

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThread;
class ZavuvivivuAction;

class Interpreter {
 public:
  // Writes a printf-style application-events line at DEBUG to service (the
  // engine's logger when null): "context (<id> - <name>) - " when a context
  // is given, the action's full name and ":<line> " when an action is given,
  // then the message, formatted whole however long. False, formatting
  // nothing, when the service is missing or not enabled at DEBUG.
  static bool applicationLogMessage(logging::LoggingService* service, MThread* instance, ZavuvivivuAction* action,
                                    unsigned position, Context* context, const char* fmt, ...) VQ_LOG_PRINTF(6, 7);
};

}  // namespace com::veloq::zavuvivivu

#endif
