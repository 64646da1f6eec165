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
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "execution/Continuation.h"
#include "logging/LoggingService.h"
#include "runtime/ZavuvivivuValue.h"

namespace vqtl {
template <typename T>
class List;
}

namespace com::veloq::logging {
class CustomLogger;
}

namespace com::veloq::zavuvivivu {

struct BytecodeOpInfo;
struct StackInfo;
class ZavuvivivuTypeDependent;

class Context;
class InterpreterState;
class MThread;
class SchedulableQueue;
class ZavuvivivuAction;
class ZavuvivivuEPLException;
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
  // value, or pending on the state (owned by the caller). keepParameters:
  // the parameters' final values go back into arguments on completion.
  static Continuation<ZavuvivivuValue, void>::Result runAction(MThread& instance, ZavuvivivuAction* action,
                                                              ZavuvivivuValue* arguments, bool keepParameters);
  // The line of the code byte at position in action (0 when unknown).
  static unsigned getLineNum(const ZavuvivivuAction* action, unsigned position);
  // Whether standard output is a console (PRINT reads it).
  static bool stdoutIsConsole;

  // --- stack-usage analysis, line numbers and disassembly (StackUsage.cpp, Disassembler.cpp) ---
  // Computes the frame size of every action of type, in the type's order.
  static void calculateStackUsage(ZavuvivivuTypeDependent* type);
  // Stores in action the frame size its code needs: locals + deepest
  // expression depth - parameters + 4 link slots. Throws ZavuvivivuException
  // ("OtherInternalException") when the code is inconsistent: paths that join
  // with different depths, or a return or throw that leaves values behind.
  static void calculateActionStackUsage(ZavuvivivuAction* action);
  // Walks every path from position start (entered with depth), recording
  // each instruction's depths in infos (one record per code byte). Branches
  // wait on a work list, so no input recurses on the native stack.
  static void basicBlockStackUsage(ZavuvivivuAction* action, ZavuvivivuTypeDependent* owner, StackInfo* infos,
                                   unsigned start, int32_t depth);
  // The line of the code byte at pc; all bits set when pc is null or the
  // action has no position records.
  static unsigned getLineNum(const ZavuvivivuAction* action, const unsigned char* pc);
  // Logs each instruction of list at INFO: "<line> : <name> <operand>...".
  static void disassemble(const vqtl::List<BytecodeOpInfo>& list);
  // Writes the opcode's name and a newline to standard error.
  static void disassemble(uint8_t opcode);
  // Writes the action's signature and code to stream (standard error when
  // null).
  static void disassemble(const ZavuvivivuAction* action, std::FILE* stream);

  // --- byte-code post-processing (MacroMerger.cpp) ---
  // The code of one basic block with frequent instruction sequences merged
  // into macro instructions; every returned entry is marked processed, so a
  // block is never merged twice. list is left as it was (emptied when the
  // engine runs unoptimised: then the result is list itself).
  static vqtl::List<BytecodeOpInfo> mergeToMacroOpcodes(vqtl::List<BytecodeOpInfo>& list);
  // Resolves the continue (GOTO -2) and break (GOTO -3) placeholders of a
  // loop body against targets counted in bytes from the body's start.
  // CompilerException "Loop too hard to handle" when a jump exceeds 32767.
  static void fixupBreakandContinue(vqtl::List<BytecodeOpInfo>& body, int breakTarget, int continueTarget);

  // --- application-events log (InterpreterApplicationLog.cpp) ---
  // Lines about what ROZ code does (spawning, yielding, sending, blocking),
  // written at DEBUG on the application-events logger
  // (runtime/CategoryLogger.h's applicationEventsLogger) and led by
  // getApplicationLogPrefix. Any of thread, action, pc and queue may be
  // null; pc is the code position after the reported instruction (or its
  // jump target), so the line reported is that of the instruction's last
  // byte. service is kept for callers' symmetry and not used.
  //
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
  // The prefix followed by suffix when applicationLogEnabled(); empty
  // otherwise, so that a sender decides once whether to log and builds the
  // lead of its lines once.
  static std::optional<std::string> getApplicationLogPrefixIfEnabled(SchedulableQueue* queue, MThread* thread,
                                                                     ZavuvivivuAction* action, unsigned line,
                                                                     const char* suffix);
  // The line that doApplicationLog reports for pc in action: 0 without a
  // thread, action or pc; 4294967295 when the action has no debug records.
  static unsigned applicationLogLine(MThread* thread, const ZavuvivivuAction* action, const unsigned char* pc);

  // --- spawning (execution/MThreadSpawn.cpp) ---
  // The id of each spawn-to, taken with a post-increment.
  static std::atomic<uint64_t> spawnToId;

  // --- runtime errors and ROZ stack dumps (InterpreterStackDump.cpp, InterpreterEPLException.cpp) ---
  // The ROZ exception value for a failure with that message and ROZ
  // exception type name, owned by thread (persistent when the instance is):
  // the value an escaping error carries, unchanged; else a new value whose
  // stack trace is state's ROZ call stack (without a state, the instance's
  // native-code stack record), led by
  // the Python or Java frames a plug-in method's error carries (what cannot
  // be read of those is left out). error may be null. Exceptions of the
  // value's construction propagate.
  static ZavuvivivuEPLException* constructEPLExceptionFromException(InterpreterState* state,
                                                                    const InterpreterRuntimeException* error,
                                                                    MThread* thread, const char* message,
                                                                    const char* type);
  // Logs at ERROR, as one multi-line item, "<monitor> [<instance id>] "
  // and the exception's stack dump ("(unknown) [0]" without a thread).
  static void dumpStack(MThread* thread, ZavuvivivuEPLException* exception);
  // Logs the same for the live ROZ stack of state; withVariables adds each
  // frame's parameters and locals. A diagnostic entry point.
  static void dumpStack(MThread* thread, InterpreterState* state, bool withVariables);
};

// The crash handler that resumeInterpretation registers: writes the calling
// thread's live ROZ stack with the logger's lock-free FATAL form, rendering
// only integer, float and boolean values (others "<not shown>"); nothing
// when the thread is not interpreting. It allocates nothing, takes no lock
// and does nothing when entered again by a fault inside itself. signal is
// not used.
void dumpEplStackTrace(int signal);

}  // namespace com::veloq::zavuvivivu

#endif
