// Interpreter: the byte-code interpreter's services that the type system
// uses before the interpreter itself exists: the application-events log
// line of a running action.
//
// Thread safety: may be called from any thread; logging is as thread-safe as
// the service.
#ifndef VQENGINE_INTERPRETER_INTERPRETER_H
#define VQENGINE_INTERPRETER_INTERPRETER_H

#include <atomic>
#include <cstdint>

#include "logging/LoggingService.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuObjectBase;
class InterpreterRuntimeException;

class Interpreter {
 public:
  // Writes a printf-style application-events line at DEBUG to service (the
  // engine's logger when null): "context (<id> - <name>) - " when a context
  // is given, the action's full name and ":<line> " when an action is given,
  // then the message, formatted whole however long. False, formatting
  // nothing, when the service is missing or not enabled at DEBUG.
  static bool applicationLogMessage(logging::LoggingService* service, MThread* instance, ZavuvivivuAction* action,
                                    unsigned position, Context* context, const char* fmt, ...) VQ_LOG_PRINTF(6, 7);

  // --- spawning (execution/MThreadSpawn.cpp) ---
  // The id of each spawn-to, taken with a post-increment.
  static std::atomic<uint64_t> spawnToId;

  // --- ROZ exception values (ondie's argument) ---
  // Makes an ROZ exception value owned by instance with that message and
  // ROZ exception type name.
  using EPLExceptionConstructor = ZavuvivivuObjectBase* (*)(MThread* instance, const char* message,
                                                            const char* type);
  // The constructor the type of ROZ exceptions installs (null removes it).
  // Install before any context runs; reading it is atomic.
  static void setEPLExceptionConstructor(EPLExceptionConstructor constructor);
  // The ROZ exception value for error, raised in instance; null while no
  // constructor is installed. Exceptions of the constructor propagate.
  static ZavuvivivuObjectBase* constructEPLExceptionFromException(const InterpreterRuntimeException& error,
                                                                  MThread* instance, const char* message,
                                                                  const char* type);
};

}  // namespace com::veloq::zavuvivivu

#endif
