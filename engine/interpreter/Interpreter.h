// Interpreter: the entry to the byte-code interpreters and their shared
// services: resumeInterpretation picks the debugging, profiling or standard
// interpreter by the engine's interpreter mode (ZavuvivivuSynch) and runs an
// invocation until it finishes or must stop; runAction is the action runner
// that starts invocations for monitor instances; the application-events log
// line of a running action.
//
// Thread safety: may be called from any thread; an invocation runs on one
// thread at a time; logging is as thread-safe as the service.
#ifndef VQENGINE_INTERPRETER_INTERPRETER_H
#define VQENGINE_INTERPRETER_INTERPRETER_H

#include <atomic>
#include <cstdint>

#include "execution/Continuation.h"
#include "logging/LoggingService.h"
#include "types/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class Context;
class InterpreterState;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuObjectBase;
class InterpreterRuntimeException;

class Interpreter {
 public:
  // The outcome of one run of an interpreter.
  enum InterpreterResultState : uint8_t {
    // Stopped with the frame saved; resumes from the saved pc (a pending
    // continuation may have been stored).
    SUSPENDED = 0,
    // The first frame returned, or the instance or every monitor stops.
    FINISHED = 1,
    // The action executed DIE: the caller ends the monitor instance.
    DIED = 2,
  };

  // Holds the synchroniser's interpreter-mode lock for reading while the
  // engine runs for debugging (ZavuvivivuImplementation::nooptimize), so
  // that a writer of that lock excludes every interpretation; nothing
  // otherwise.
  class ModeReadHold {
   public:
    ModeReadHold();
    ~ModeReadHold();
    ModeReadHold(const ModeReadHold&) = delete;
    ModeReadHold& operator=(const ModeReadHold&) = delete;

   private:
    bool held_;
  };

  // Runs state in the interpreter of the current mode; true when the
  // invocation finished. DIED throws InterpreterKillThisThreadException.
  // The first call in the process registers the ROZ stack dump as the crash
  // handler. With ZavuvivivuImplementation::nooptimize set, the whole call
  // holds the synchroniser's interpreter-mode lock for reading.
  static bool resumeInterpretation(InterpreterState* state);
  // The state the calling thread is interpreting; null outside
  // resumeInterpretation.
  static InterpreterState* getCurrentState();
  // MThread's action runner: starts an interpreted invocation of action
  // with arguments and runs it on the instance's context; done with its
  // value, or pending on the state (owned by the caller).
  static Continuation<ZavuvivivuValue, void>::Result runAction(MThread& instance, ZavuvivivuAction* action,
                                                              ZavuvivivuValue* arguments, bool option);
  // The line of the code byte at position in action (0 when unknown).
  static unsigned getLineNum(const ZavuvivivuAction* action, unsigned position);
  // Whether standard output is a console (PRINT reads it).
  static bool stdoutIsConsole;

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
