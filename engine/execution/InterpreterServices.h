// InterpreterServices: what the scheduler, the instances, the events and the
// types use of the interpreter without running byte code: the line of a code
// position, what error texts and stack frames name of an action, the
// application-events log, the spawn-to sequence and the ROZ exception value
// made of a runtime error. Interpreter
// (interpreter/Interpreter.h) derives from it, so that each is also
// Interpreter::<name>; the layers below the interpreter name it here.
//
// The application-events log: lines about what ROZ code does (spawning,
// yielding, sending, blocking), written at DEBUG on the application-events
// logger (runtime/CategoryLogger.h's applicationEventsLogger) and led by
// getApplicationLogPrefix. Any of thread, action, pc and queue may be null;
// pc is the code position after the reported instruction (or its jump
// target), so the line reported is that of the instruction's last byte.
// service is kept for callers' symmetry and not used.
//
//   if (InterpreterServices::applicationLogEnabled())
//     InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr, context_,
//                                                "spawning");
//
// Thread safety: may be called from any thread; logging is as thread-safe as
// the service; spawnToId is atomic.
#ifndef VQENGINE_EXECUTION_INTERPRETERSERVICES_H
#define VQENGINE_EXECUTION_INTERPRETERSERVICES_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>

#include "logging/LoggingService.h"

namespace com::veloq::logging {
class CustomLogger;
}

namespace com::veloq::zavuvivivu {

class InterpreterRuntimeException;
class InterpreterState;
class MThread;
class SchedulableQueue;
class ZavuvivivuAction;
class ZavuvivivuEPLException;
class ZavuvivivuTypeDependent;

class InterpreterServices {
 public:
  // --- line numbers and what is named of an action (types/ActionPositions.cpp) ---
  // The line of the code byte at position in action (0 when unknown).
  static unsigned getLineNum(const ZavuvivivuAction* action, unsigned position);
  // The line of the code byte at pc; all bits set when pc is null or the
  // action has no position records.
  static unsigned getLineNum(const ZavuvivivuAction* action, const unsigned char* pc);
  // The line of the code byte at position in action; 0 (unknown) without
  // either or for a position before the code.
  static unsigned lineOfPosition(const ZavuvivivuAction* action, const unsigned char* position);
  // What a runtime error's text names of the action it was raised in.
  struct ActionPlace {
    const ZavuvivivuTypeDependent* owner;  // null for an action without one
    bool ofMonitor;                        // no owner, or a monitor
    std::string name;                      // the action's
    std::string ownerName;                 // the owner's full name (empty without)
    std::string file;                      // the owner's file (empty without)
  };
  static ActionPlace actionPlace(const ZavuvivivuAction* action);
  // "<owner>.<action>() <file>:<line>": one frame of a stack dump (the owner
  // and its file empty for an action without an owner).
  static std::string stackFrameText(const ZavuvivivuAction* action, int line);

  // --- application-events log (InterpreterServices.cpp) ---
  // Whether application-event lines are written now: the logger exists and
  // is enabled at DEBUG. Callers test it before building what they log.
  static bool applicationLogEnabled();
  // The line applicationLogLine gives for an action without line records.
  static constexpr unsigned kUnknownLine = 4294967295u;
  // Formats and writes one line when applicationLogEnabled(); false,
  // formatting nothing, otherwise.
  static bool applicationLogMessage(logging::CustomLogger* service, MThread* thread, ZavuvivivuAction* action,
                                    const unsigned char* pc, SchedulableQueue* queue, const char* format, ...)
      VQ_LOG_PRINTF(6, 7);
  // Writes one line whatever the level test says (the logger applies its
  // own): the prefix, then format with args, formatted whole however long;
  // a format the C library cannot render (an encoding error) is written as
  // its own text. True once written; false without a logger.
  static bool doApplicationLog(logging::CustomLogger* service, MThread* thread, ZavuvivivuAction* action,
                               const unsigned char* pc, SchedulableQueue* queue, const char* format, va_list args);
  // The same two for code that knows its source line rather than a
  // position (native code).
  static bool applicationLogMessageAtLine(MThread* thread, ZavuvivivuAction* action, unsigned line,
                                          SchedulableQueue* queue, const char* format, ...) VQ_LOG_PRINTF(5, 6);
  static bool doApplicationLogAtLine(MThread* thread, ZavuvivivuAction* action, unsigned line,
                                     SchedulableQueue* queue, const char* format, va_list args);
  // "context (<id> - <name>) - " for a context's queue ("queue (<name>) - "
  // for another), "<monitor> [<instance id>] " for an instance, and
  // "<file>:<line> " for an instance's action (file: the owner's file or
  // name without its directories).
  static std::string getApplicationLogPrefix(SchedulableQueue* queue, MThread* thread, ZavuvivivuAction* action,
                                             unsigned line);
  // The "<file>" of that prefix for action: its owner's file or name
  // without its directories, or the action's name without an owner
  // (types/ActionPositions.cpp).
  static std::string applicationLogFile(const ZavuvivivuAction* action);
  // The prefix followed by suffix when applicationLogEnabled(); empty
  // otherwise, so that a sender decides once whether to log and builds the
  // lead of its lines once.
  static std::optional<std::string> getApplicationLogPrefixIfEnabled(SchedulableQueue* queue, MThread* thread,
                                                                     ZavuvivivuAction* action, unsigned line,
                                                                     const char* suffix);
  // The line that doApplicationLog reports for pc in action (this, the next
  // and applicationLogFile are types/ActionPositions.cpp): 0 without a
  // thread, action or pc; 4294967295 when the action has no debug records.
  static unsigned applicationLogLine(MThread* thread, const ZavuvivivuAction* action, const unsigned char* pc);
  // The same for the code position after the statement given as an offset
  // into action's code (the spawn statements); 0 without an action.
  static unsigned applicationLogLineAt(MThread* thread, const ZavuvivivuAction* action, unsigned position);

  // --- spawning (MThreadSpawn.cpp) ---
  // The id of each spawn-to, taken with a post-increment.
  static std::atomic<uint64_t> spawnToId;

  // --- runtime errors (types/InterpreterEPLException.cpp) ---
  // The ROZ exception value for a failure with that message and ROZ
  // exception type name, owned by thread (persistent when the instance is):
  // the value an escaping error carries, unchanged; else a new value whose
  // stack trace is state's ROZ call stack (without a state, the instance's
  // native-code stack record), led by the Python or Java frames a plug-in
  // method's error carries (what cannot be read of those is left out).
  // error may be null. Exceptions of the value's construction propagate.
  static ZavuvivivuEPLException* constructEPLExceptionFromException(InterpreterState* state,
                                                                    const InterpreterRuntimeException* error,
                                                                    MThread* thread, const char* message,
                                                                    const char* type);
};

}  // namespace com::veloq::zavuvivivu

#endif
